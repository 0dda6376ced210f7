// The direct evaluation of compiled lists. Each step mirrors what the
// built-in grammars compute for the same token on the same kinds of
// operands (see the grammars' calculate and execute methods); a step that
// meets anything else gives up and leaves the evaluation to them.
#include "model/expression/DTExpressionPlan.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "model/expression/DTExpressionTextMatching.h"

// The raw type decides, except for strings, where the intent does: "12" meant as an integer is a
// Number, while without one of the listed intents it is Text. Both the plan and the ordinary walk
// rely on this, so a change here alters both alike.
DTExpressionVariableKind DTExpressionKindOfVariableValue(const DTValue& value) {
    switch (value.rawValueType()) {
    case DTValueRawTypeString:
        switch (value.intentValueType()) {
        case DTValueIntentTypeInteger:
        case DTValueIntentTypeNumber:
            return DTExpressionVariableKind::Number;
        case DTValueIntentTypeBoolean:
            return DTExpressionVariableKind::Boolean;
        case DTValueIntentTypeDate:
        case DTValueIntentTypeDateTime:
            return DTExpressionVariableKind::Timestamp;
        default:
            return DTExpressionVariableKind::Text;
        }
    case DTValueRawTypeInt8:
    case DTValueRawTypeInt16:
    case DTValueRawTypeInt32:
    case DTValueRawTypeInt64:
    case DTValueRawTypeUInt8:
    case DTValueRawTypeUInt16:
    case DTValueRawTypeUInt32:
    case DTValueRawTypeUInt64:
    case DTValueRawTypeFloat:
    case DTValueRawTypeDouble:
        return DTExpressionVariableKind::Number;
    case DTValueRawTypeBoolean:
        return DTExpressionVariableKind::Boolean;
    case DTValueRawTypeDateTime:
        return DTExpressionVariableKind::Timestamp;
    default:
        // Both readers answer this kind with the grammar's default for the variable.
        return DTExpressionVariableKind::Unresolved;
    }
}

namespace {

using Value = DTExpressionPlan::Value;

// A computed value has no token behind it; the null at the end makes Value::comp build one when it
// is needed.
Value numberValue(double x) {
    return Value{DTExpressionCompTypeNumber, false, x, {}, nullptr};
}

Value truthValue(bool isTrue) {
    return Value{DTExpressionCompTypeBoolean, isTrue, 0, {}, nullptr};
}

// Numbers and time stamps; texts that read as numbers are left to the
// grammar.
bool isNumeric(const Value& v) {
    return v.type == DTExpressionCompTypeNumber || v.type == DTExpressionCompTypeTimestamp;
}

// A value token as a plan value; nothing for a text token without a text.
std::optional<Value> valueOfToken(const DTExpressionComp& comp) {
    // The value points back at `comp`, so the token must stay in place as long as the value is in
    // use: a literal in the RPN list, a default in `defaults_`.
    switch (comp.type()) {
    case DTExpressionCompTypeBoolean:
        return Value{comp.type(), comp.boolean()->isTrue, 0, {}, &comp};
    case DTExpressionCompTypeNumber:
        return Value{comp.type(), false, comp.number()->value, {}, &comp};
    case DTExpressionCompTypeTimestamp:
        return Value{comp.type(), false, comp.timestamp()->timeSince1970, {}, &comp};
    case DTExpressionCompTypeString:
        if (!comp.string()->string)
            return std::nullopt;
        return Value{comp.type(), false, 0, *comp.string()->string, &comp};
    default:
        return std::nullopt;
    }
}

// Whether the grammar is exactly one of the built-in ones (a subclass may
// compute anything); `isCondition` tells the condition grammar.
bool isBuiltIn(const DTExpressionGramma& gramma, bool& isCondition) {
    // The grammar class has virtual methods, so typeid gives the type of the actual object. A
    // dynamic_cast would accept subclasses as well.
    const std::type_info& type = typeid(gramma);
    isCondition = type == typeid(DTExpressionComplexConditionGramma);
    return isCondition || type == typeid(DTExpressionSimpleStringGramma) ||
           type == typeid(DTExpressionSimpleMathGramma);
}

} // namespace

DTExpressionComp DTExpressionPlan::Value::comp() const {
    // A literal or default that reached the result unchanged is given back as its own token.
    // Computed values and variables from the dictionary are built from their fields.
    if (token)
        return *token;
    switch (type) {
    case DTExpressionCompTypeBoolean:
        return DTExpressionComp::componetWithBoolean(isTrue);
    case DTExpressionCompTypeNumber:
        return DTExpressionComp::componetWithValue(number);
    case DTExpressionCompTypeTimestamp:
        return DTExpressionComp::componetWithTimeSince1970(number);
    default:
        return DTExpressionComp::componetWithString(std::string(text));
    }
}

// Goes through the list once and follows only the depth of the stack, not the values. For `a > 1`
// the depth runs 1, 2, 1 and a plan results. Null means that the ordinary walk does all the work.
// The steps point at names and tokens in `rpn`, so that list must stay unchanged in place while
// the plan is used.
std::unique_ptr<const DTExpressionPlan>
DTExpressionPlan::planOf(const std::vector<DTExpressionComp>& rpn,
                         const DTExpressionGramma& gramma) {
    bool isCondition = false;
    if (!isBuiltIn(gramma, isCondition))
        return nullptr;
    std::unique_ptr<DTExpressionPlan> plan(new DTExpressionPlan);
    size_t variables = size_t(std::count_if(rpn.begin(), rpn.end(), [](const auto& comp) {
        return comp.type() == DTExpressionCompTypeVariable;
    }));
    // The defaults' places must not move: steps point at them.
    plan->defaults_.reserve(variables);
    plan->steps_.reserve(rpn.size());
    size_t depth = 0;
    for (const auto& comp : rpn) {
        if (comp.type() == DTExpressionCompTypeVariable) {
            if (!plan->addVariable(comp, gramma))
                return nullptr;
            ++depth;
        } else if (!plan->addStep(comp, isCondition, depth)) {
            return nullptr;
        }
        // evaluate writes to its stack without checking bounds and relies on this limit.
        if (depth > kMaxDepth)
            return nullptr;
    }
    // evaluate answers stack[0], so exactly one value must remain. An empty list or one with
    // values left over gets no plan, and the walk reports the error.
    if (depth != 1)
        return nullptr;
    // A variable step keeps at most one text in the frame, so the number of variables is enough.
    plan->textCount_ = variables;
    return plan;
}

// Asks for the default once, when the plan is made, where the walk asks at each evaluation. This
// holds because grammars never change once built.
bool DTExpressionPlan::addVariable(const DTExpressionComp& comp, const DTExpressionGramma& gramma) {
    const std::string& name = comp.variable()->name;
    defaults_.push_back(gramma.defaultValueForVariableNamed(name));
    // Taken from the stored copy and not from a temporary, since the value keeps a pointer to its
    // token.
    auto fallback = valueOfToken(defaults_.back());
    // A default the plan can't hold rules out the whole plan, even if the dictionary would supply
    // the variable every time.
    if (!fallback)
        return false;
    steps_.push_back(Step{Op::Variable, 0, &name, *fallback});
    return true;
}

// `depth` follows the stack; false for a token or shape left to the walk.
bool DTExpressionPlan::addStep(const DTExpressionComp& comp, bool isCondition, size_t& depth) {
    // Records a step that takes `operands` values and leaves one: an IsIn of 3 at depth 4 leaves
    // depth 2.
    auto add = [&](Op op, size_t operands, uint32_t count = 0) {
        // Tested before the subtraction, which would wrap round on an unsigned depth. The walk
        // then reports the missing operand.
        if (depth < operands)
            return false;
        depth = depth - operands + 1;
        steps_.push_back(Step{op, count, nullptr, {}});
        return true;
    };
    switch (comp.type()) {
    case DTExpressionCompTypeBoolean:
    case DTExpressionCompTypeNumber:
    case DTExpressionCompTypeTimestamp:
    case DTExpressionCompTypeString: {
        auto value = valueOfToken(comp);
        if (!value)
            return false;
        steps_.push_back(Step{Op::Push, 0, nullptr, *value});
        ++depth;
        return true;
    }
    // Adds no step and leaves the depth alone, just as evaluateStep passes over comments.
    case DTExpressionCompTypeComments:
        return true;
    case DTExpressionCompTypeUnaryOperator:
        switch (comp.tag()) {
        case DTExpressionMathTagNegate:
            return add(Op::Negate, 1);
        case DTExpressionMathTagPlus:
            return add(Op::Plus, 1);
        case DTExpressionConditionTagNot:
            // Condition tags count only under the condition grammar; under the other two such a
            // token gets no plan.
            return isCondition && add(Op::Not, 1);
        default:
            return false;
        }
    case DTExpressionCompTypeBinaryOperator: {
        static const std::pair<int64_t, Op> math[] = {
            {DTExpressionMathTagAdd, Op::Add},
            {DTExpressionMathTagSubtract, Op::Subtract},
            {DTExpressionMathTagMultiply, Op::Multiply},
            {DTExpressionMathTagDivide, Op::Divide},
            {DTExpressionMathTagPower, Op::Power},
        };
        static const std::pair<int64_t, Op> condition[] = {
            {DTExpressionConditionTagAnd, Op::And},
            {DTExpressionConditionTagOr, Op::Or},
            {DTExpressionConditionTagGreater, Op::Greater},
            {DTExpressionConditionTagGreaterOrEqual, Op::GreaterOrEqual},
            {DTExpressionConditionTagLess, Op::Less},
            {DTExpressionConditionTagLessOrEqual, Op::LessOrEqual},
            {DTExpressionConditionTagEqual, Op::Equal},
            {DTExpressionConditionTagNotEqual, Op::NotEqual},
        };
        // The arithmetic operators are planned for all three built-in grammars, the comparisons
        // and logic after them only for the condition grammar.
        for (const auto& [tag, op] : math)
            if (comp.tag() == tag)
                return add(op, 2);
        for (const auto& [tag, op] : condition)
            if (isCondition && comp.tag() == tag)
                return add(op, 2);
        return false;
    }
    case DTExpressionCompTypeFunction: {
        const auto& function = *comp.function();
        // Only member functions are planned. Their caller is the first parameter, so a count of 2
        // below means the caller and one argument.
        if (!isCondition || function.isGlobal)
            return false;
        uint64_t count = function.paramNum;
        switch (comp.tag()) {
        case DTExpressionConditionTagBeginsWith:
            return count == 2 && add(Op::BeginsWith, 2);
        case DTExpressionConditionTagEndsWith:
            return count == 2 && add(Op::EndsWith, 2);
        case DTExpressionConditionTagContains:
            return count == 2 && add(Op::Contains, 2);
        case DTExpressionConditionTagMatches:
            return count == 2 && add(Op::Matches, 2);
        case DTExpressionConditionTagLikes:
            return count == 2 && add(Op::Likes, 2);
        case DTExpressionConditionTagIsIn:
            // Needs the caller and at least one candidate. The upper limit is tested before the
            // count is narrowed to 32 bits.
            return count >= 2 && count <= kMaxDepth && add(Op::IsIn, count, uint32_t(count));
        default:
            return false;
        }
    }
    default:
        return false;
    }
}

// A variable's value as the ordinary walk reads it; false where it gives a
// text token without a text (a text that is not UTF-8).
bool DTExpressionPlan::resolve(const DTValue& value, const Value& fallback, Value& out,
                               Frame& frame) {
    switch (DTExpressionKindOfVariableValue(value)) {
    case DTExpressionVariableKind::Number:
        out = numberValue(value.numberValueWithDefaultValue(0));
        return true;
    case DTExpressionVariableKind::Boolean:
        out = truthValue(value.booleanValueWithDefaultValue(false));
        return true;
    case DTExpressionVariableKind::Timestamp:
        out = Value{DTExpressionCompTypeTimestamp,
                    false,
                    value.secondsValueSince1970WithDefaultValue(0),
                    {},
                    nullptr};
        return true;
    case DTExpressionVariableKind::Text: {
        // The frame holds on to the string, because the value must stay valid on the stack until
        // the result has been used.
        const auto& text = frame.keep([&] { return value.stringValue(); });
        if (!text)
            return false;
        out = Value{DTExpressionCompTypeString, false, 0, *text, nullptr};
        return true;
    }
    default:
        // A value of unresolved kind is treated like a missing name, as
        // evaluateVariableWithDictionary does.
        out = fallback;
        return true;
    }
}

namespace {

// Whether the caller (the first value) is one of the others, searched from
// the last; nothing where a value is not a text.
std::optional<bool> isIn(const Value* p, size_t count) {
    if (p[0].type != DTExpressionCompTypeString)
        return std::nullopt;
    // An empty caller is in no list, not even one with an empty text, and the other values are not
    // looked at.
    if (p[0].text.empty())
        return false;
    // Runs from count - 1 down to 1 and leaves out the caller at 0: for a count of 3 it visits 2,
    // then 1.
    for (size_t i = count; i-- > 1;) {
        // Matters only if it is reached before a match. With caller "a", the candidates 5, "a"
        // answer true, while "a", 5 give up at the 5.
        if (p[i].type != DTExpressionCompTypeString)
            return std::nullopt;
        if (p[i].text == p[0].text)
            return true;
    }
    return false;
}

// Dictionaries up to this size are walked instead of hashed.
constexpr size_t kWalkedEntries = 16;

// Compares exactly, case included. It has to agree with the dictionary's own lookup, or a name
// could be found or missed depending on the number of entries.
bool sameName(const std::string& a, const std::string& b) {
    size_t n = a.size();
    if (n != b.size())
        return false;
    const char* x = a.data();
    const char* y = b.data();
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i])
            return false;
    return true;
}

// The value of a name. Names are short and the dictionaries of most
// evaluations small, so comparing them in place beats hashing and the
// library's own compares (calls to memcmp).
const DTValue* valueNamed(const DTExpressionVariables& variables, const std::string& name) {
    // Sixteen entries are still walked; from seventeen on the dictionary's find is used.
    if (variables.size() > kWalkedEntries) {
        auto it = variables.find(name);
        return it == variables.end() ? nullptr : &it->second;
    }
    for (const auto& [key, value] : variables)
        if (sameName(key, name))
            return &value;
    return nullptr;
}

// Equality as the condition grammar decides it for texts, truth values and
// numbers; nothing for other pairs.
std::optional<bool> equal(const Value& l, const Value& r) {
    if (l.type == DTExpressionCompTypeString && r.type == DTExpressionCompTypeString)
        return l.text == r.text; // no text token of a plan is without a text
    if (l.type == DTExpressionCompTypeBoolean && r.type == DTExpressionCompTypeBoolean)
        return l.isTrue == r.isTrue;
    // A time stamp and a number compare by their seconds. A text against a number gives no answer
    // here, even "5" against 5, and is left to the grammar.
    if (isNumeric(l) && isNumeric(r))
        return l.number == r.number;
    return std::nullopt;
}

} // namespace

// Runs the steps over the frame's stack, with `n` as the number of values on it. Nothing in return
// means giving up, not an error: the caller starts again with the ordinary walk. The plan itself
// is not changed; what an evaluation writes goes into its frame, so evaluations running at the
// same time need a frame each.
std::optional<DTExpressionPlan::Value>
DTExpressionPlan::evaluate(const DTExpressionVariables& variables, Frame& frame) const {
    Value* stack = frame.stack_.items;
    size_t n = 0;
    for (const Step& step : steps_) {
        switch (step.op) {
        case Op::Push:
            stack[n++] = step.value;
            continue;
        case Op::Variable: {
            const DTValue* value = valueNamed(variables, *step.name);
            // A name missing from the dictionary gets the default stored with the step.
            if (!value)
                stack[n] = step.value;
            else if (!resolve(*value, step.value, stack[n], frame))
                return std::nullopt;
            ++n;
            continue;
        }
        case Op::Negate:
        case Op::Plus: {
            Value& v = stack[n - 1];
            if (!isNumeric(v))
                return std::nullopt;
            // The result is a plain number even when the operand was a time stamp.
            v = numberValue(step.op == Op::Negate ? -v.number : v.number);
            continue;
        }
        case Op::Not: {
            Value& v = stack[n - 1];
            if (v.type != DTExpressionCompTypeBoolean)
                return std::nullopt;
            v = truthValue(!v.isTrue);
            continue;
        }
        case Op::IsIn: {
            // With 4 values and a count of 3, `n` drops to 1, the caller is stack[1] and the
            // candidates are stack[2] and stack[3]. The answer goes to stack[1] and `n` ends at 2.
            n -= step.count;
            auto found = isIn(stack + n, step.count);
            if (!found)
                return std::nullopt;
            stack[n++] = truthValue(*found);
            continue;
        }
        default:
            // Leaves only this first switch; the steps handled above have already moved on with
            // continue.
            break;
        }
        // The rest take two values and leave one.
        Value& l = stack[n - 2];
        const Value& r = stack[n - 1];
        // Only the count drops. The slot behind `r` keeps its value, so it can still be read while
        // `l` takes the result.
        --n;
        switch (step.op) {
        case Op::Add:
        case Op::Subtract:
        case Op::Multiply:
        case Op::Divide:
        case Op::Power: {
            if (!isNumeric(l) || !isNumeric(r))
                return std::nullopt;
            double a = l.number;
            double b = r.number;
            // For 7 - 2, `l` is 7 and `r` is 2, and 5 takes the place of the 7. Time stamps take
            // part with their seconds, and the result is a plain number.
            l = numberValue(step.op == Op::Add        ? a + b
                            : step.op == Op::Subtract ? a - b
                            : step.op == Op::Multiply ? a * b
                            : step.op == Op::Divide   ? a / b
                                                      : std::pow(a, b));
            break;
        }
        case Op::And:
        case Op::Or:
            // Both operands are already evaluated and both must be boolean: `false` and 5 gives
            // up, although the left side alone would settle it.
            if (l.type != DTExpressionCompTypeBoolean || r.type != DTExpressionCompTypeBoolean)
                return std::nullopt;
            l = truthValue(step.op == Op::And ? l.isTrue && r.isTrue : l.isTrue || r.isTrue);
            break;
        case Op::Greater:
        case Op::GreaterOrEqual:
        case Op::Less:
        case Op::LessOrEqual: {
            if (!isNumeric(l) || !isNumeric(r))
                return std::nullopt;
            double a = l.number;
            double b = r.number;
            l = truthValue(step.op == Op::Greater          ? a > b
                           : step.op == Op::GreaterOrEqual ? a >= b
                           : step.op == Op::Less           ? a < b
                                                           : a <= b);
            break;
        }
        case Op::Equal:
        case Op::NotEqual: {
            auto same = equal(l, r);
            // Checked before the result is turned round for NotEqual, so a pair that can't be
            // compared gives up and does not count as unequal.
            if (!same)
                return std::nullopt;
            l = truthValue(step.op == Op::Equal ? *same : !*same);
            break;
        }
        default: {
            // beginswith, endswith, contains, matches and likes: two texts.
            if (l.type != DTExpressionCompTypeString || r.type != DTExpressionCompTypeString)
                return std::nullopt;
            std::string_view caller = l.text;
            std::string_view pattern = r.text;
            // An empty pattern begins and ends every text, but no text contains it: the explicit
            // test is needed because find("") would succeed at 0.
            l = truthValue(step.op == Op::BeginsWith ? caller.starts_with(pattern)
                           : step.op == Op::EndsWith ? caller.ends_with(pattern)
                           : step.op == Op::Contains
                               ? !pattern.empty() && caller.find(pattern) != std::string_view::npos
                           : step.op == Op::Matches ? DTExpressionTextMatches(caller, pattern)
                                                    : DTExpressionTextLikes(caller, pattern));
            break;
        }
        }
    }
    // planOf accepted the list only with a final depth of 1, so this is the one value left.
    return stack[0];
}
