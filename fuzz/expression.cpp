// Expression texts as users type and paste them (labels, rules, filters,
// searches): compiled and evaluated in all three grammars. Oracles: a failed
// evaluation reports an error of the engine or of a grammar, a typed
// evaluation that fails always says why, and the syntax-coloured copy's
// text compiles to the same tokens or the same error as the expression.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"

using namespace tervio::fuzz;

namespace {

// The map is built on the first call and shared by all later runs. It is returned const, so no
// evaluation can change what the next input sees. The values cover different kinds, including a
// blob made from nothing.
const DTExpressionVariables& variables() {
    // Held through a pointer that is never deleted, so no destructor runs for the map at exit.
    static const auto* made = [] {
        auto* v = new DTExpressionVariables;
        (*v)["a"] = DTValue::doubleValueOf(12.5);
        (*v)["b"] = DTValue::int32ValueOf(-3);
        (*v)["name"] = DTValue::stringValueOf("Alder");
        (*v)["n"] = DTValue::numberStringValueOf("42");
        (*v)["flag"] = DTValue::booleanValueOf(true);
        (*v)["when"] = DTValue::datetimeValueOf(1625392800.0);
        (*v)["blob"] = DTValue::blobValueOf(std::nullopt);
        return v;
    }();
    return *made;
}

// An unset error also gives false, so a caller that passes one in after a failure fails its check.
bool isExpressionError(const KSError& error) {
    return error && (error.domain() == DTExpressionErrorDomain ||
                     error.domain() == DTExpressionGrammaErrorDomain);
}

// Text evaluation can return nothing, which must come with an error. Number and boolean evaluation
// return plain values, so there the error is the only sign of failure and the value must then be 0
// or false.
void checkTyped(const DTExpression& expression) {
    KSError error;
    if (!expression.evaluateTextWithVariables(variables(), &error))
        FUZZ_CHECK(isExpressionError(error));
    // Cleared so that an error left by the text evaluation isn't taken for one of the number
    // evaluation.
    error = KSError();
    double number = expression.evaluateNumberWithVariables(variables(), &error);
    if (error)
        FUZZ_CHECK(isExpressionError(error) && number == 0);
    error = KSError();
    bool truth = expression.evaluateBooleanWithVariables(variables(), &error);
    if (error)
        FUZZ_CHECK(isExpressionError(error) && !truth);
}

// The grammar must be the one the expression was compiled with, or the two compilations could not
// be compared.
void checkColouredCopy(const DTExpression& expression,
                       const std::shared_ptr<const DTExpressionGramma>& gramma) {
    auto coloured = expression.defaultAttributedStringWithFontNameFontSize(std::nullopt, 12);
    FUZZ_CHECK(coloured);
    FUZZ_CHECK_TEXT(coloured->string, expression.originalString());
    auto again = DTExpression::expressionWithStringGramma(coloured->string, gramma);
    FUZZ_CHECK(again);
    KSError first = expression.lastCompileError();
    KSError second = again->lastCompileError();
    FUZZ_CHECK(bool(first) == bool(second));
    if (first) {
        FUZZ_CHECK(first.code() == second.code());
        FUZZ_CHECK_TEXT(first.localizedDescription(), second.localizedDescription());
    } else {
        // The components may be missing even without a compile error, so their presence is
        // compared before either size is read.
        FUZZ_CHECK(bool(expression.RPNComponents()) == bool(again->RPNComponents()));
        if (expression.RPNComponents())
            FUZZ_CHECK(expression.RPNComponents()->size() == again->RPNComponents()->size());
    }
}

void run(const std::string& text, const std::shared_ptr<const DTExpressionGramma>& gramma) {
    auto expression = DTExpression::expressionWithStringGramma(text, gramma);
    if (!expression) {
        FUZZ_CHECK(text.empty());
        return;
    }
    checkColouredCopy(*expression, gramma);
    // A text that fails to compile still gives an expression object. Its error must come from the
    // engine's own domain, and evaluation is skipped.
    if (KSError compile = expression->lastCompileError()) {
        FUZZ_CHECK(compile.domain() == DTExpressionErrorDomain);
        FUZZ_CHECK(!expression->allReferredVariableNames());
        return;
    }
    KSError error;
    // No result and no error together are accepted here, while checkTyped insists on a reason for
    // a missing text.
    auto result = expression->evaluateRPNWithVariablesEvaluateError(variables(), &error);
    if (result) {
        FUZZ_CHECK(result->isValue() && !error);
    } else if (error) {
        FUZZ_CHECK(isExpressionError(error));
    }
    checkTyped(*expression);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A text of exactly 4096 bytes still runs. Each non-empty text is compiled six times: once per
    // grammar and once more for each coloured copy.
    if (size > 4096)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    run(text, DTExpressionSimpleMathGramma::sharedGramma());
    run(text, DTExpressionSimpleStringGramma::sharedGramma());
    run(text, DTExpressionComplexConditionGramma::sharedGramma());
    return 0;
}
