#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/expression/DTExpressionComp.h"
#include "model/expression/DTExpressionGramma.h"

// The lexical rules of the expression language over UTF-16 code units,
// scanned in place by index. It lives only while an expression compiles:
// compiled expressions keep no scanning state. Each scan either answers a
// token and moves the scan position past it, or answers nothing and leaves
// the position alone; every token scanned takes the next scan order (the
// first gets 1).
class DTExpressionScanner {
public:
    DTExpressionScanner(std::u16string_view text, const DTExpressionGramma& gramma);

    uint64_t scanPos() const { return scanPos_; }
    uint64_t scanOrder() const { return scanOrder_; }
    bool isAtEnd() const { return scanPos_ >= text_.size(); }

    // Moves `pos` over blanks, tabs and line breaks; true when it moved.
    bool skipSpaceFromPos(uint64_t& pos) const;
    void skipSpace() { skipSpaceFromPos(scanPos_); }

    std::optional<DTExpressionComp> scanComments();
    std::optional<DTExpressionComp> scanNumber();
    std::optional<DTExpressionComp> scanString();
    std::optional<DTExpressionComp> scanVariable();
    std::optional<DTExpressionComp> scanGlobalFunctions();
    std::optional<DTExpressionComp> scanMemberFunctions();
    std::optional<DTExpressionComp> scanUnaryOperator();
    std::optional<DTExpressionComp> scanBinaryOperator();
    std::optional<DTExpressionComp> scanLeftBrace();
    std::optional<DTExpressionComp> scanRightBrace();
    std::optional<DTExpressionComp> scanFunctionParamSeperator();
    std::optional<DTExpressionComp> scanMemberFunctionCallerSeperator();

    // Whether `needle` occurs at `pos`; if so `pos` moves past it. Without
    // case sensitivity only A-Z and a-z fold.
    bool scanStringEqualsToCaseSensitiveScanPos(std::u16string_view needle, bool caseSensitive,
                                                uint64_t& pos) const;

private:
    struct Prototype {
        std::u16string text;
        const DTExpressionComp* comp;
    };
    static std::vector<Prototype> prototypesOf(const std::vector<DTExpressionComp>& list);
    std::optional<DTExpressionComp> scanFunctionInArray(const std::vector<Prototype>& list);
    std::optional<DTExpressionComp> scanOperatorInArray(const std::vector<Prototype>& list);
    std::optional<DTExpressionComp> scanCharacter(char16_t c, DTExpressionCompType type);
    std::optional<DTExpressionComp> scanNumberValue(uint64_t& end) const;
    DTExpressionComp placed(DTExpressionComp comp, uint64_t start, uint64_t end);

    std::u16string_view text_;
    bool caseSensitive_;
    bool doubleQuote_;
    bool singleQuote_;
    std::u16string commentTag_;
    std::u16string variableBegin_;
    std::u16string variableEnd_;
    std::vector<Prototype> unary_;
    std::vector<Prototype> binary_;
    std::vector<Prototype> global_;
    std::vector<Prototype> member_;
    uint64_t scanPos_ = 0;
    uint64_t scanOrder_ = 0;
};

// A text from UTF-16 units; with `handleDashEscape` the backslash escapes of
// string literals are resolved (\" \' \\ \n \r \t, \u with up to 4 and \U
// with up to 8 upper-case hexadecimal digits; a zero or invalid value gives
// nothing; other pairs stay as they are).
std::string DTExpressionStringWithCharactersLengthHandleDashEscape(const char16_t* characters,
                                                                   uint64_t length,
                                                                   bool handleDashEscape);
