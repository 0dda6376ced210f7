#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "foundation/text/KSTimeZone.h"
#include "model/expression/DTExpressionSimpleStringGramma.h"

// Tags of the condition grammar's operators.
inline constexpr int64_t DTExpressionConditionTagAnd = 30000;
inline constexpr int64_t DTExpressionConditionTagOr = 30001;
inline constexpr int64_t DTExpressionConditionTagGreater = 30002;
inline constexpr int64_t DTExpressionConditionTagGreaterOrEqual = 30003;
inline constexpr int64_t DTExpressionConditionTagLess = 30004;
inline constexpr int64_t DTExpressionConditionTagLessOrEqual = 30005;
inline constexpr int64_t DTExpressionConditionTagEqual = 30006;
inline constexpr int64_t DTExpressionConditionTagNotEqual = 30007;
inline constexpr int64_t DTExpressionConditionTagNot = 30008;
// Tags of its functions.
inline constexpr int64_t DTExpressionConditionTagIf = 30000;
inline constexpr int64_t DTExpressionConditionTagNow = 30001;
inline constexpr int64_t DTExpressionConditionTagDate = 30002;
inline constexpr int64_t DTExpressionConditionTagYear = 30003;
inline constexpr int64_t DTExpressionConditionTagMonth = 30004;
inline constexpr int64_t DTExpressionConditionTagDay = 30005;
inline constexpr int64_t DTExpressionConditionTagWeekday = 30006;
inline constexpr int64_t DTExpressionConditionTagBeginsWith = 30007;
inline constexpr int64_t DTExpressionConditionTagEndsWith = 30008;
inline constexpr int64_t DTExpressionConditionTagContains = 30009;
inline constexpr int64_t DTExpressionConditionTagMatches = 30010;
inline constexpr int64_t DTExpressionConditionTagLikes = 30011;
inline constexpr int64_t DTExpressionConditionTagIsIn = 30012;

// The Gregorian calendar of the date functions, in a time zone.
struct DTExpressionCalendar {
    KSTimeZone timeZone;
};

// The grammar every expression of the system is compiled with: the string
// grammar plus "!", "&&", "||", the comparisons, if, the date functions and
// the text-matching member functions (written after a value and a ".").
class DTExpressionComplexConditionGramma : public DTExpressionSimpleStringGramma {
public:
    static const std::shared_ptr<DTExpressionComplexConditionGramma>& sharedGramma();

    DTExpressionComplexConditionGramma();

    // Comparisons of values of the wrong kind fail instead of answering
    // false. Off unless set.
    bool strictMode() const { return strictMode_.load(std::memory_order_relaxed); }
    void setStrictMode(bool strict) { strictMode_.store(strict, std::memory_order_relaxed); }
    // The device's time zone unless set.
    DTExpressionCalendar calendar() const;
    void setCalendar(DTExpressionCalendar calendar);

    std::optional<DTExpressionComp>
    calculateUnaryOperatorWithComponet(const DTExpressionComp* op, const DTExpressionComp* operand,
                                       KSError* error) const override;
    std::optional<DTExpressionComp>
    calculateBinaryOperatorWithComponetAnd(const DTExpressionComp* op, const DTExpressionComp* left,
                                           const DTExpressionComp* right,
                                           KSError* error) const override;
    std::optional<DTExpressionComp>
    executeFunctionWithParameters(const DTExpressionComp* function,
                                  std::span<const DTExpressionComp> parameters,
                                  KSError* error) const override;

private:
    std::optional<DTExpressionComp> compare(const DTExpressionComp& op,
                                            const DTExpressionComp& left,
                                            const DTExpressionComp& right, KSError* error) const;
    std::optional<DTExpressionComp> dateFunction(const DTExpressionComp& f,
                                                 std::span<const DTExpressionComp> p,
                                                 KSError* error) const;

    std::atomic<bool> strictMode_{false};
    mutable std::mutex calendarLock_;
    DTExpressionCalendar calendar_;
};

// The date functions: date(text), year, month, day and weekday of a time
// stamp in a calendar, and format(time stamp, pattern).
std::optional<DTExpressionComp> DTExpressionDateOfText(const DTExpressionComp& function,
                                                       std::span<const DTExpressionComp> p,
                                                       KSError* error);
std::optional<DTExpressionComp> DTExpressionDateField(const DTExpressionComp& function,
                                                      std::span<const DTExpressionComp> p,
                                                      const DTExpressionCalendar& calendar,
                                                      KSError* error);
std::optional<DTExpressionComp> DTExpressionFormatDate(const DTExpressionComp& function,
                                                       const DTExpressionComp& timestamp,
                                                       const DTExpressionComp& pattern,
                                                       KSError* error);
