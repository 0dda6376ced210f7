#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/values/DTValue.h"
#include "model/expression/DTExpression.h"

// How a variable's value enters an evaluation: both ways of evaluating read
// variables through this, so they agree on every raw type and intent.
enum class DTExpressionVariableKind { Number, Boolean, Timestamp, Text, Unresolved };
DTExpressionVariableKind DTExpressionKindOfVariableValue(const DTValue& value);

// The direct form of a compiled RPN list in one of the built-in grammars.
// Every token becomes a step on plain values (numbers, truth values and
// texts seen in place), so the common operators and text tests run without
// making tokens or walking the grammar's chain of calls. A step computes
// only what its grammar would answer without an error; for anything else
// (other kinds of operands, a failure) the evaluation answers nothing and
// the caller walks the RPN list the ordinary way, which decides the result
// or the error. Evaluating has no side effects, so that costs nothing but
// time. A plan is made with its expression and never changed afterwards.
class DTExpressionPlan {
public:
    // Deeper lists are left to the ordinary walk.
    static constexpr size_t kMaxDepth = 32;

    // A value on the plan's stack.
    struct Value {
        DTExpressionCompType type; // boolean, number, string or timestamp
        bool isTrue;
        double number;         // numbers and time stamps
        std::string_view text; // in the compiled tokens, the plan or the frame
        // The compiled token the value is, or null for a computed value.
        const DTExpressionComp* token;

        // The token the ordinary walk would have answered.
        DTExpressionComp comp() const;
    };

    // The stack and the variables' texts of one evaluation; the result's
    // text lives as long as the frame.
    class Frame {
    public:
        explicit Frame(const DTExpressionPlan& plan) : textCapacity_(plan.textCount_) {}
        ~Frame() {
            for (size_t i = 0; i < std::min(textCount_, kInlineTexts); ++i)
                texts_.items[i].~optional();
        }
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;

    private:
        friend class DTExpressionPlan;
        static constexpr size_t kInlineTexts = 4;

        // Keeps the text `make` answers where it stays until the frame ends
        // (made in place: no copy).
        template <typename Make> const std::optional<std::string>& keep(Make&& make) {
            if (textCount_ < kInlineTexts)
                return *new (&texts_.items[textCount_++]) std::optional<std::string>(make());
            ++textCount_;
            // One text at most per variable step, so the vector never grows
            // past what is reserved here and the texts kept stay in place.
            if (moreTexts_.capacity() == 0)
                moreTexts_.reserve(textCapacity_);
            return moreTexts_.emplace_back(make());
        }

        // Left unset: every value is written before it is read, and only
        // the texts made are destroyed.
        union Stack {
            Stack() {}
            Value items[kMaxDepth];
        } stack_;
        union Texts {
            Texts() {}
            ~Texts() {}
            std::optional<std::string> items[kInlineTexts];
        } texts_;
        size_t textCount_ = 0;
        std::vector<std::optional<std::string>> moreTexts_;
        size_t textCapacity_;
    };

    // Nothing for a grammar other than the built-in ones or a list with a
    // token, a shape or a depth the plan leaves to the ordinary walk.
    static std::unique_ptr<const DTExpressionPlan> planOf(const std::vector<DTExpressionComp>& rpn,
                                                          const DTExpressionGramma& gramma);

    // The single result, or nothing where the ordinary walk must decide.
    std::optional<Value> evaluate(const DTExpressionVariables& variables, Frame& frame) const;

private:
    enum class Op : uint8_t {
        Push,
        Variable,
        Add,
        Subtract,
        Multiply,
        Divide,
        Power,
        Negate,
        Plus,
        Not,
        And,
        Or,
        Greater,
        GreaterOrEqual,
        Less,
        LessOrEqual,
        Equal,
        NotEqual,
        BeginsWith,
        EndsWith,
        Contains,
        Matches,
        Likes,
        IsIn,
    };
    struct Step {
        Op op;
        uint32_t count = 0;                // the parameters of isin, its caller included
        const std::string* name = nullptr; // a variable's name, in the compiled token
        Value value{};                     // the constant, or the variable's default
    };

    DTExpressionPlan() = default;
    bool addStep(const DTExpressionComp& comp, bool isCondition, size_t& depth);
    bool addVariable(const DTExpressionComp& comp, const DTExpressionGramma& gramma);
    static bool resolve(const DTValue& value, const Value& fallback, Value& out, Frame& frame);

    std::vector<Step> steps_;
    // The grammar's values of unknown variables, one per variable step.
    std::vector<DTExpressionComp> defaults_;
    size_t textCount_ = 0;
};
