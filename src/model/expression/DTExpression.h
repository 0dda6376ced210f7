#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/values/DTValue.h"
#include "model/expression/DTExpressionAttributedText.h"
#include "model/expression/DTExpressionComp.h"
#include "model/expression/DTExpressionGramma.h"
#include "platform/KSError.h"

// Domain of the errors of the engine itself (compiling and the RPN walk).
inline constexpr const char* DTExpressionErrorDomain = "com.halvek.error.expression";
// User-info key of an engine error's range in the text: a dictionary with
// "location" and "length" (UTF-16 units; location KSNotFound when none).
inline constexpr const char* DTExpressionErrorRangeKey = "com.halvek.error.expression.range";

class DTExpressionPlan;
class DTExpressionValueStack;

// The variables of an evaluation, by name.
using DTExpressionVariables = std::unordered_map<std::string, DTValue>;

// A compiled expression: the text is compiled once, with a grammar, into a
// token list in reverse Polish notation and then evaluated any number of
// times against variables. A compiled expression keeps no scanning state and
// may be evaluated from any thread at once; the only thing that changes
// afterwards is the recorded compile error.
class DTExpression {
public:
    // Nothing for a missing grammar or an empty text; otherwise the
    // expression, compiled or with its compile error.
    static std::shared_ptr<DTExpression>
    expressionWithStringGramma(std::optional<std::string_view> text,
                               std::shared_ptr<const DTExpressionGramma> gramma);

    std::optional<std::string> originalString() const;
    const std::shared_ptr<const DTExpressionGramma>& gramma() const { return gramma_; }
    // The compiled tokens; nothing until a compile succeeded.
    const std::optional<std::vector<DTExpressionComp>>& RPNComponents() const {
        return RPNComponents_;
    }

    KSError lastCompileError() const;
    void setLastCompileError(KSError error) const;
    KSError lastCompilerError() const { return lastCompileError(); }

    // The names of every variable in the compiled list (empty names left
    // out); nothing with a compile error or no list.
    std::optional<std::set<std::string>> allReferredVariableNames() const;

    bool evaluateBooleanWithVariables(const DTExpressionVariables& variables,
                                      KSError* error = nullptr) const;
    double evaluateNumberWithVariables(const DTExpressionVariables& variables,
                                       KSError* error = nullptr) const;
    std::optional<std::string> evaluateTextWithVariables(const DTExpressionVariables& variables,
                                                         KSError* error = nullptr) const;
    // The single result token, or nothing.
    std::optional<DTExpressionComp>
    evaluateRPNWithVariablesEvaluateError(const DTExpressionVariables& variables,
                                          KSError* error) const;
    // The value token of a variable token.
    std::optional<DTExpressionComp>
    evaluateVariableWithDictionary(const DTExpressionComp& variable,
                                   const DTExpressionVariables& variables) const;

    // The text in the base style, then the compile error's range in the
    // error style or else every token in the style the callback gives for
    // its type (none: left as it is). Nothing without a callback or text.
    using DTExpressionComponetStyle =
        std::function<std::optional<DTTextAttributes>(DTExpressionCompType)>;
    std::optional<DTAttributedString> attributedStringWithBaseStyleErrorStyleComponetStyle(
        const DTTextAttributes& base, const DTTextAttributes& error,
        const DTExpressionComponetStyle& componetStyle) const;
    // The editors' colours in the named font, else "Courier-Bold", else
    // "Courier", else the system font.
    std::optional<DTAttributedString>
    defaultAttributedStringWithFontNameFontSize(const std::optional<std::string>& fontName,
                                                double fontSize) const;

    // An engine error. With a component the message is followed by the
    // component's context in double quotes and the range is the
    // component's; without one the range is the scan position's.
    KSError errorWithCodeComponentMessage(int64_t code, const DTExpressionComp* component,
                                          const std::optional<std::string>& message) const;
    // A grammar's error with the component's context added to its text.
    KSError errorWithErrorComponent(const KSError& error, const DTExpressionComp* component) const;
    // Up to 6 units either side of [a, b], the units of [a, b] underlined
    // with U+0332, "..." where the text goes on.
    std::string substringForErrorDescriptionFromPosToPos(uint64_t a, uint64_t b) const;

    // The range stored in an engine error (not found when there is none).
    static KSRange errorRange(const KSError& error);

    ~DTExpression();
    DTExpression(const DTExpression&) = delete;
    DTExpression& operator=(const DTExpression&) = delete;

private:
    DTExpression(std::u16string text, std::shared_ptr<const DTExpressionGramma> gramma);
    bool compileToRPN();
    KSError errorAtScanPos(int64_t code, const DTExpressionComp* component,
                           const std::optional<std::string>& message, uint64_t scanPos) const;
    bool evaluateStep(const DTExpressionComp& comp, DTExpressionValueStack& stack,
                      const DTExpressionVariables& variables, KSError* error,
                      KSError* grammaOut) const;
    bool failEvaluation(KSError* error, KSError made) const;
    // The plan, unless there is none or the expression has an error.
    const DTExpressionPlan* usablePlan() const;

    friend class DTExpressionCompiler;

    std::u16string utf16_;
    std::optional<std::vector<DTExpressionComp>> RPNComponents_;
    std::shared_ptr<const DTExpressionGramma> gramma_;
    // The list's direct form where its grammar and tokens allow one.
    std::unique_ptr<const DTExpressionPlan> plan_;
    // Set by the compile and by evaluations that meet a structural fault.
    mutable std::mutex errorLock_;
    mutable std::atomic<bool> hasCompileError_{false};
    mutable KSError lastCompileError_;
};
