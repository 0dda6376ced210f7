// Evaluation of the compiled RPN list against variables. Nothing
// short-circuits: every operand and parameter is evaluated. Errors are
// built only when the caller asked for one, except the structural faults
// that are recorded as the compile error.
// Expressions that have a direct plan (DTExpressionPlan.h) try it first and
// walk the list only where it gives up.
#include "model/expression/DTExpression.h"

#include "model/expression/DTExpressionPlan.h"
#include "model/expression/DTExpressionValueStack.h"
#include "platform/Format.h"

namespace {

// Turns a dictionary value into a token of the kind that DTExpressionKindOfVariableValue names.
// The plan's resolve asks the same function, which keeps the walk and the plan agreeing on a
// variable's kind.
DTExpressionComp tokenOfValue(const DTValue& value, bool& resolved) {
    resolved = true;
    switch (DTExpressionKindOfVariableValue(value)) {
    case DTExpressionVariableKind::Number:
        return DTExpressionComp::componetWithValue(value.numberValueWithDefaultValue(0));
    case DTExpressionVariableKind::Boolean:
        return DTExpressionComp::componetWithBoolean(value.booleanValueWithDefaultValue(false));
    case DTExpressionVariableKind::Timestamp:
        return DTExpressionComp::componetWithTimeSince1970(
            value.secondsValueSince1970WithDefaultValue(0));
    case DTExpressionVariableKind::Text:
        return DTExpressionComp::componetWithString(value.stringValue());
    default:
        resolved = false;
        // Only a placeholder, since the function has to return a token; callers must look at
        // `resolved` before using it.
        return DTExpressionComp::componetWithBoolean(false);
    }
}

// Hands the plan's result to `use` while its frame lives; false when there
// is no plan, the plan gave up or `use` refused the result: then the
// ordinary walk decides.
template <typename Use>
bool usePlanResult(const DTExpressionPlan* plan, const DTExpressionVariables& variables,
                   Use&& use) {
    if (!plan)
        return false;
    // The result may rest on a text kept in this frame, so `use` has to copy whatever it wants to
    // keep beyond the call.
    DTExpressionPlan::Frame frame(*plan);
    auto value = plan->evaluate(variables, frame);
    return value && use(*value);
}

} // namespace

// Looks in the dictionary first and then asks the grammar for its default. A value whose kind
// can't be resolved counts as if the name were absent, so it gets the default as well. Nothing
// comes back for a token that is no variable, or when a default is needed and there is no grammar.
std::optional<DTExpressionComp>
DTExpression::evaluateVariableWithDictionary(const DTExpressionComp& variable,
                                             const DTExpressionVariables& variables) const {
    const auto* fields = variable.variable();
    if (!fields)
        return std::nullopt;
    auto it = variables.find(fields->name);
    if (it != variables.end()) {
        bool resolved = false;
        DTExpressionComp token = tokenOfValue(it->second, resolved);
        if (resolved)
            return token;
    }
    if (!gramma_)
        return std::nullopt;
    return gramma_->defaultValueForVariableNamed(fields->name);
}

// Answers false in every case, so a step can store its error and fail in one return. Callers write
// `error && failEvaluation(...)`: with a null `error` the expression is already false and the
// message is never formatted.
bool DTExpression::failEvaluation(KSError* error, KSError made) const {
    if (error)
        *error = std::move(made);
    return false;
}

// `grammaOut` takes the grammar's errors; null when the caller wants none.
bool DTExpression::evaluateStep(const DTExpressionComp& comp, DTExpressionValueStack& stack,
                                const DTExpressionVariables& variables, KSError* error,
                                KSError* grammaOut) const {
    // Wraps the grammar's error together with the token that raised it. If the grammar failed
    // without an error, `*error` stays empty and reportTypedFailure fills it in for the typed
    // evaluations.
    auto grammaFailed = [&] {
        if (error && grammaOut && *grammaOut)
            *error = errorWithErrorComponent(*grammaOut, &comp);
        return false;
    };
    switch (comp.type()) {
    case DTExpressionCompTypeBoolean:
    case DTExpressionCompTypeNumber:
    case DTExpressionCompTypeString:
    case DTExpressionCompTypeTimestamp:
        return stack.push(comp);
    case DTExpressionCompTypeVariable: {
        auto value = evaluateVariableWithDictionary(comp, variables);
        // The value may be a grammar's default, so it is checked to be a value before it goes on
        // the stack as an operand.
        if (!value || !value->isValue()) {
            return error && failEvaluation(error, errorWithCodeComponentMessage(
                                                      9, &comp,
                                                      "can not resolve variable of " +
                                                          comp.description() + "."));
        }
        return stack.push(std::move(*value));
    }
    case DTExpressionCompTypeUnaryOperator: {
        if (stack.empty()) {
            setLastCompileError(errorWithCodeComponentMessage(
                8, &comp, KSFormat("binary operator %@ requires 2 operands.", comp)));
            return false;
        }
        auto result = gramma_->calculateUnaryOperatorWithComponet(&comp, &stack.back(), grammaOut);
        if (!result)
            return grammaFailed();
        // One operand goes and one result comes, so the result overwrites the operand and the
        // depth stays the same.
        stack.back() = std::move(*result);
        return true;
    }
    case DTExpressionCompTypeBinaryOperator: {
        if (stack.size() < 2) {
            return error && failEvaluation(error, errorWithCodeComponentMessage(
                                                      7, &comp,
                                                      KSFormat("binary operator %@ requires 2 "
                                                               "operands.",
                                                               comp)));
        }
        // The right operand was pushed last. For 7 - 2 the stack is [7, 2]: the left is stack[0],
        // the right stack[1]; one value is popped and 5 then replaces the 7.
        size_t n = stack.size();
        auto result = gramma_->calculateBinaryOperatorWithComponetAnd(&comp, &stack[n - 2],
                                                                      &stack[n - 1], grammaOut);
        if (!result)
            return grammaFailed();
        stack.popCount(1);
        stack.back() = std::move(*result);
        return true;
    }
    case DTExpressionCompTypeFunction: {
        const auto& function = *comp.function();
        uint64_t count = function.paramNum;
        // This check also keeps `stack.size() - count` below from wrapping round. A function
        // without parameters passes even on an empty stack.
        if (count > 0 && stack.size() < count) {
            return error &&
                   failEvaluation(
                       error, errorWithCodeComponentMessage(
                                  10, &comp,
                                  KSFormat("function %@ requires %lu parameter(s)%@", comp, count,
                                           function.isGlobal ? "." : " including a caller.")));
        }
        // Views the topmost values in place, in written order: with 3 values on the stack and a
        // count of 2 it covers indexes 1 and 2. The stack must not change until the grammar has
        // returned.
        std::span<const DTExpressionComp> parameters(stack.data() + stack.size() - count, count);
        auto result = gramma_->executeFunctionWithParameters(&comp, parameters, grammaOut);
        if (!result)
            return grammaFailed();
        // The parameters go before the result is pushed, so the stack grows only for a function
        // without parameters.
        stack.popCount(count);
        return stack.push(std::move(*result));
    }
    case DTExpressionCompTypeComments:
        return true;
    default:
        // Token kinds that have no place in an RPN list end up here. The fault lies in the list
        // and not in the variables, so it is recorded even when the caller passed no `error`.
        setLastCompileError(errorWithCodeComponentMessage(
            5, &comp, KSFormat("not paired or unexpected component %@ (in rpn).", comp)));
        return false;
    }
}

std::optional<DTExpressionComp>
DTExpression::evaluateRPNWithVariablesEvaluateError(const DTExpressionVariables& variables,
                                                    KSError* error) const {
    // Cleared first, because reportTypedFailure takes an error already present for the cause of
    // this evaluation's failure.
    if (error)
        *error = KSError();
    // `*error` stays empty on this way out; the typed evaluations fetch the cause from
    // lastCompileError.
    if (hasCompileError_.load(std::memory_order_acquire))
        return std::nullopt;
    std::optional<DTExpressionComp> direct;
    // Each result the plan gives is accepted here, whatever its kind. It is made into a token
    // inside the callback, while the frame still lives.
    if (usePlanResult(plan_.get(), variables, [&](const DTExpressionPlan::Value& value) {
            direct = value.comp();
            return true;
        }))
        return direct;
    if (!RPNComponents_ || RPNComponents_->empty()) {
        setLastCompileError(
            errorWithCodeComponentMessage(6, nullptr, std::string("no components (in rpn).")));
        return std::nullopt;
    }
    if (!gramma_) {
        setLastCompileError(errorWithCodeComponentMessage(11, nullptr, std::string("no gramma.")));
        return std::nullopt;
    }
    // No token adds more than one value, so the length of the list bounds the depth of the stack.
    DTExpressionValueStack stack(RPNComponents_->size());
    bool ok = true;
    KSError grammaError;
    // With a null pointer the grammars skip formatting their messages, which saves the work when
    // nobody reads them.
    KSError* grammaOut = error ? &grammaError : nullptr;
    for (const auto& comp : *RPNComponents_) {
        if (!evaluateStep(comp, stack, variables, error, grammaOut)) {
            ok = false;
            break;
        }
    }
    std::optional<DTExpressionComp> result;
    // A sound list leaves exactly one value. Two values with no operator between them end in error
    // 12, a list of nothing but comments in error 13. When a step failed, its own error is kept.
    if (ok && stack.size() == 1) {
        result = std::move(stack[0]);
    } else if (ok && error) {
        *error =
            stack.empty()
                ? errorWithCodeComponentMessage(13, nullptr, std::string("no evaluated value."))
                : errorWithCodeComponentMessage(
                      12, nullptr, KSFormat("mutiple(%lu) evaluated values.", stack.size()));
    }
    return result;
}

namespace {

// The error of a typed evaluation that failed without one.
template <typename Expression>
void reportTypedFailure(const Expression& expression, KSError* error,
                        const std::optional<DTExpressionComp>& result, const char* wrongKind) {
    // An error from the evaluation itself is more exact than those below, so it wins. After it
    // come the compile error, then a result of the wrong kind, and last the unknown error.
    if (!error || *error)
        return;
    if (KSError compile = expression.lastCompileError()) {
        *error = std::move(compile);
    } else if (result) {
        *error = expression.errorWithCodeComponentMessage(1, nullptr, KSFormat(wrongKind, *result));
    } else {
        *error =
            expression.errorWithCodeComponentMessage(0, nullptr, std::string("unknown error."));
    }
}

} // namespace

// The typed evaluations try the plan before evaluateRPNWithVariablesEvaluateError gets to test for
// a compile error, so the test is made here too. A null plan sends them on to that method.
const DTExpressionPlan* DTExpression::usablePlan() const {
    return hasCompileError_.load(std::memory_order_acquire) ? nullptr : plan_.get();
}

bool DTExpression::evaluateBooleanWithVariables(const DTExpressionVariables& variables,
                                                KSError* error) const {
    bool isTrue = false;
    // A result that is not boolean is refused. The call further down then evaluates again, this
    // time accepting any kind, and so has a token to name in the error.
    if (usePlanResult(usablePlan(), variables, [&](const DTExpressionPlan::Value& value) {
            isTrue = value.isTrue;
            return value.type == DTExpressionCompTypeBoolean;
        })) {
        // The shortcut bypasses the method that clears the error, so an error left from an earlier
        // evaluation has to be cleared here.
        if (error)
            *error = KSError();
        return isTrue;
    }
    auto result = evaluateRPNWithVariablesEvaluateError(variables, error);
    if (result && result->boolean())
        return result->boolean()->isTrue;
    reportTypedFailure(*this, error, result, "result of %@ is not true or false (boolean).");
    // Also the answer for a false condition; only `error` tells the two apart.
    return false;
}

double DTExpression::evaluateNumberWithVariables(const DTExpressionVariables& variables,
                                                 KSError* error) const {
    double number = 0;
    // A time stamp counts as a number, its seconds since 1970. Boolean and text results are
    // refused, and hasNumberValue below decides about them.
    if (usePlanResult(usablePlan(), variables, [&](const DTExpressionPlan::Value& value) {
            number = value.number;
            return value.type == DTExpressionCompTypeNumber ||
                   value.type == DTExpressionCompTypeTimestamp;
        })) {
        if (error)
            *error = KSError();
        return number;
    }
    auto result = evaluateRPNWithVariablesEvaluateError(variables, error);
    if (result && result->hasNumberValue())
        return result->numberValue();
    reportTypedFailure(*this, error, result, "result of %@ is not a number.");
    // Zero is a possible result as well, so a caller who must notice failure has to pass `error`.
    return 0;
}

std::optional<std::string>
DTExpression::evaluateTextWithVariables(const DTExpressionVariables& variables,
                                        KSError* error) const {
    std::optional<std::string> text;
    // The text is copied into a string of its own because the frame is gone when usePlanResult
    // returns. Numbers and time stamps are written by their token, as on the ordinary way; for
    // booleans hasStringValue below decides.
    if (usePlanResult(usablePlan(), variables, [&](const DTExpressionPlan::Value& value) {
            if (value.type == DTExpressionCompTypeString)
                text = std::string(value.text);
            else if (value.type != DTExpressionCompTypeBoolean)
                text = value.comp().stringValue();
            return value.type != DTExpressionCompTypeBoolean;
        })) {
        if (error)
            *error = KSError();
        return text;
    }
    auto result = evaluateRPNWithVariablesEvaluateError(variables, error);
    if (result && result->hasStringValue())
        return result->stringValue();
    reportTypedFailure(*this, error, result, "result of %@ is not a text.");
    return std::nullopt;
}
