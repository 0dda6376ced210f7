// Compilation of an expression text into RPN: a shunting-yard parser driven
// by what the last token allows next.
#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionPlan.h"
#include "model/expression/DTExpressionScanner.h"

#include "platform/Format.h"

namespace {

// At most this many tokens (comments included) make one expression.
constexpr uint64_t kMaxComponents = 2047;

} // namespace

// Keeps a reference to the expression, so it must not outlive it, and needs the expression's
// gramma_ to be set. One instance serves one run, because run hands output_ away and leaves the
// scanner at the end of the text.
class DTExpressionCompiler {
public:
    explicit DTExpressionCompiler(const DTExpression& expression)
        : expression_(expression), scanner_(expression.utf16_, *expression.gramma_) {
        output_.reserve(64);
        stack_.reserve(64);
    }

    // The RPN list; nothing for a text of white space only (no error) or a
    // fault (the error in `error`).
    std::optional<std::vector<DTExpressionComp>> run(KSError& error) {
        while (true) {
            // Tested before the next scan, so a text that ends right at token 2047 passes, while
            // one that goes on is refused with code 3.
            if (scanner_.scanOrder() >= kMaxComponents && !scanner_.isAtEnd()) {
                fail(error, 3, nullptr, "Too mmany components in expression.");
                return std::nullopt;
            }
            scanner_.skipSpace();
            if (scanner_.isAtEnd())
                break;
            // A comment goes straight to the output and leaves state_ as it was, so the token
            // before it still decides what may follow.
            if (auto comment = scanner_.scanComments()) {
                output_.push_back(std::move(*comment));
                continue;
            }
            if (!step(error))
                return std::nullopt;
        }
        // Operators still waiting go out from the top down: a && b == c has a b c in the output
        // here, then gets == and last &&.
        while (!stack_.empty())
            moveTopToOutput();
        if (output_.empty())
            return std::nullopt;
        return std::move(output_);
    }

private:
    enum class State { ExpectingOperand, AfterOperand, AfterMemberSeparator, AfterFunctionName };

    bool step(KSError& error) {
        switch (state_) {
        case State::ExpectingOperand:
            return expectOperand(error);
        case State::AfterFunctionName:
            if (auto brace = scanner_.scanLeftBrace()) {
                stack_.push_back(std::move(*brace));
                state_ = State::ExpectingOperand;
                return true;
            }
            return unexpected(error);
        case State::AfterMemberSeparator:
            // The caller is already in output_ at this point, so in the RPN it comes before the
            // parameters and is the function's first one.
            if (auto function = scanner_.scanMemberFunctions()) {
                stack_.push_back(std::move(*function));
                state_ = State::AfterFunctionName;
                return true;
            }
            return unexpected(error);
        case State::AfterOperand:
            return afterOperand(error);
        }
        return unexpected(error);
    }

    // Operands go to the output at once, while functions, unary operators and opening braces wait
    // on the stack until their operand or closing brace has been read.
    bool expectOperand(KSError& error) {
        std::optional<DTExpressionComp> operand = scanner_.scanNumber();
        if (!operand)
            operand = scanner_.scanString();
        if (!operand)
            operand = scanner_.scanVariable();
        if (operand) {
            output_.push_back(std::move(*operand));
            operandComplete();
            return true;
        }
        if (auto function = scanner_.scanGlobalFunctions()) {
            stack_.push_back(std::move(*function));
            state_ = State::AfterFunctionName;
            return true;
        }
        std::optional<DTExpressionComp> pushed = scanner_.scanUnaryOperator();
        if (!pushed)
            pushed = scanner_.scanLeftBrace();
        if (pushed) {
            // state_ stays ExpectingOperand, which lets prefixes and braces nest, as in !!a or
            // ((a)).
            stack_.push_back(std::move(*pushed));
            return true;
        }
        // An empty pair of braces: nothing was scanned since the opening one.
        if (!stack_.empty() && stack_.back().type() == DTExpressionCompTypeBraceOpen &&
            stack_.back().scanOrder() == scanner_.scanOrder()) {
            // Any token after the opening brace raises the scan order, so now() gets here but
            // if(a,) does not and is reported as unexpected.
            if (auto close = scanner_.scanRightBrace())
                return closeBrace(*close, error);
        }
        return unexpected(error);
    }

    bool afterOperand(KSError& error) {
        if (scanner_.scanMemberFunctionCallerSeperator()) {
            state_ = State::AfterMemberSeparator;
            return true;
        }
        if (auto comma = scanner_.scanFunctionParamSeperator())
            return separateParameter(*comma, error);
        if (auto op = scanner_.scanBinaryOperator()) {
            pushBinaryOperator(std::move(*op));
            return true;
        }
        if (auto close = scanner_.scanRightBrace())
            return closeBrace(*close, error);
        return unexpected(error);
    }

    // Finishes the parameter before the comma by moving its operators out. The opening brace stays
    // on the stack, as it still encloses the next parameter.
    bool separateParameter(const DTExpressionComp& comma, KSError& error) {
        popUntilOpeningBrace();
        if (stack_.empty())
            return fail(error, 4, &comma, "missing left brace before comma.");
        // The function lies directly below its brace, so a comma in plain braces is refused, also
        // inside a call: if((a, b)) finds another brace there.
        if (stack_.size() < 2 || !stack_[stack_.size() - 2].function())
            return fail(error, 4, &comma, "comma requires a function.");
        stack_[stack_.size() - 2].function()->paramNum += 1;
        state_ = State::ExpectingOperand;
        return true;
    }

    // After an operand the top of the stack is a binary operator or an opening brace, since
    // operandComplete has already moved the unary ones out. A brace ends the loop and so shields
    // the operators outside it.
    void pushBinaryOperator(DTExpressionComp op) {
        const auto& incoming = *op.binaryOperator();
        while (!stack_.empty()) {
            const auto* top = stack_.back().binaryOperator();
            if (!top)
                break;
            // Associativity 0 groups from the left: with equal precedence the earlier operator
            // goes out first, so a > b > c becomes a b > c >. With other values the earlier one
            // stays and the later one is applied first.
            bool pops = incoming.associativity == 0 ? top->precedence >= incoming.precedence
                                                    : top->precedence > incoming.precedence;
            if (!pops)
                break;
            moveTopToOutput();
        }
        stack_.push_back(std::move(op));
        state_ = State::ExpectingOperand;
    }

    // Ends a group or a call. The brace itself is dropped, and a function directly below it goes
    // out after its parameters, with its final paramNum.
    bool closeBrace(const DTExpressionComp& close, KSError& error) {
        popUntilOpeningBrace();
        if (stack_.empty())
            return fail(error, 4, &close, "missing left brace.");
        uint64_t openOrder = stack_.back().scanOrder();
        stack_.pop_back();
        if (!stack_.empty()) {
            if (auto* function = stack_.back().function()) {
                // Commas have counted all parameters but the last. Braces with neighbouring scan
                // orders are empty, so now() adds nothing, while if(a, b, c) gets 2 from its
                // commas and 1 here.
                if (close.scanOrder() - openOrder > 1)
                    function->paramNum += 1;
                if (!function->isGlobal)
                    function->paramNum += 1; // the caller
                moveTopToOutput();
            }
        }
        operandComplete();
        return true;
    }

    // Unary operators bind tighter than everything after their operand.
    void operandComplete() {
        // In !a.likes(b) the ! goes out right after a and applies to a alone; !(a.likes(b))
        // negates the result, because the ! then waits for the closing brace.
        while (!stack_.empty() && stack_.back().type() == DTExpressionCompTypeUnaryOperator)
            moveTopToOutput();
        state_ = State::AfterOperand;
    }

    void popUntilOpeningBrace() {
        while (!stack_.empty() && stack_.back().type() != DTExpressionCompTypeBraceOpen)
            moveTopToOutput();
    }

    void moveTopToOutput() {
        output_.push_back(std::move(stack_.back()));
        stack_.pop_back();
    }

    // Reports code 5 at the scanner's current position. Like fail, it returns false so that
    // callers can return it directly as the result of the step.
    bool unexpected(KSError& error) {
        uint64_t pos = scanner_.scanPos();
        std::string message = KSFormat("unexpected or invalid component at %lu. ", pos) + "\"" +
                              expression_.substringForErrorDescriptionFromPosToPos(pos, pos) + "\"";
        error = expression_.errorAtScanPos(5, nullptr, message, pos);
        return false;
    }

    bool fail(KSError& error, int64_t code, const DTExpressionComp* component,
              const char* message) {
        error =
            expression_.errorAtScanPos(code, component, std::string(message), scanner_.scanPos());
        return false;
    }

    const DTExpression& expression_;
    DTExpressionScanner scanner_;
    std::vector<DTExpressionComp> output_;
    std::vector<DTExpressionComp> stack_;
    State state_ = State::ExpectingOperand;
};

// On failure the former RPNComponents_ and plan_ stay in place. A text of white space only returns
// false without setting a compile error, so false alone does not mean that there is an error to
// read.
bool DTExpression::compileToRPN() {
    KSError error;
    auto rpn = DTExpressionCompiler(*this).run(error);
    if (error) {
        setLastCompileError(std::move(error));
        return false;
    }
    if (!rpn)
        return false;
    // Stored before the plan is made, because planOf reads the list from the member.
    RPNComponents_ = std::move(rpn);
    plan_ = DTExpressionPlan::planOf(*RPNComponents_, *gramma_);
    return true;
}
