/*
 * Keeps a set of UTF-16 units as ranges plus an inversion flag, so that a complement costs only a
 * flipped flag. Builders append raw ranges with add and then call normalize, which sorts and
 * merges them. Membership relies on that order for its binary search. A union first turns inverted
 * operands into plain ranges, so its result is not flagged as inverted.
 */
#include "foundation/text/KSCharacterSet.h"

#include <algorithm>

#include "foundation/text/KSStringCore.h"

KSCharacterSet KSCharacterSet::characterSetWithCharactersInString(std::string_view utf8) {
    KSCharacterSet set;
    // A character beyond U+FFFF enters as its two surrogate units, each a member by itself.
    for (char16_t unit : KSString::utf16(utf8))
        set.add(unit, unit);
    set.normalize();
    return set;
}

KSCharacterSet KSCharacterSet::characterSetWithRange(char16_t first, char16_t last) {
    KSCharacterSet set;
    // A reversed range gives the empty set. A single range is already sorted, so normalize is not
    // needed.
    if (first <= last)
        set.add(first, last);
    return set;
}

const KSCharacterSet& KSCharacterSet::whitespaceCharacterSet() {
    // The set is allocated once and not freed, so references to it stay valid even while static
    // objects are destroyed at exit.
    static const auto* set = [] {
        auto* s = new KSCharacterSet();
        s->add(u'\t', u'\t');
        s->add(u' ', u' ');
        s->add(0x00A0, 0x00A0);
        s->add(0x1680, 0x1680);
        s->add(0x2000, 0x200A);
        s->add(0x202F, 0x202F);
        s->add(0x205F, 0x205F);
        s->add(0x3000, 0x3000);
        s->normalize();
        return s;
    }();
    return *set;
}

const KSCharacterSet& KSCharacterSet::newlineCharacterSet() {
    static const auto* set = [] {
        auto* s = new KSCharacterSet();
        s->add(0x000A, 0x000D);
        s->add(0x0085, 0x0085);
        s->add(0x2028, 0x2029);
        s->normalize();
        return s;
    }();
    return *set;
}

const KSCharacterSet& KSCharacterSet::whitespaceAndNewlineCharacterSet() {
    static const auto* set =
        new KSCharacterSet(whitespaceCharacterSet().unionWith(newlineCharacterSet()));
    return *set;
}

const KSCharacterSet& KSCharacterSet::asciiDigitCharacterSet() {
    static const auto* set = new KSCharacterSet(characterSetWithRange(u'0', u'9'));
    return *set;
}

bool KSCharacterSet::characterIsMember(char16_t unit) const {
    // Finds the first range starting after the unit; only the range before it can hold the unit.
    // With 0009 and 0020 as ranges, 0015 lands on 0020, and the previous range ends at 0009, so it
    // is no member.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), unit,
                               [](char16_t u, const auto& r) { return u < r.first; });
    bool member = it != ranges_.begin() && unit <= std::prev(it)->second;
    return member != inverted_;
}

KSCharacterSet KSCharacterSet::invertedSet() const {
    KSCharacterSet set = *this;
    set.inverted_ = !inverted_;
    return set;
}

KSCharacterSet KSCharacterSet::unionWith(const KSCharacterSet& other) const {
    // Inverted sets are rare here; resolve them into plain ranges first.
    auto plain = [](const KSCharacterSet& s) {
        if (!s.inverted_)
            return s.ranges_;
        std::vector<std::pair<char16_t, char16_t>> out;
        // Wider than a unit, so that a range ending at FFFF moves this to 10000 instead of
        // wrapping to 0. Inverting 0-9 gives 0000-002F and 003A-FFFF.
        uint32_t next = 0;
        for (const auto& r : s.ranges_) {
            if (r.first > next)
                out.emplace_back(char16_t(next), char16_t(r.first - 1));
            next = uint32_t(r.second) + 1;
        }
        if (next <= 0xFFFF)
            out.emplace_back(char16_t(next), char16_t(0xFFFF));
        return out;
    };
    KSCharacterSet set;
    set.ranges_ = plain(*this);
    for (const auto& r : plain(other))
        set.ranges_.push_back(r);
    set.normalize();
    return set;
}

void KSCharacterSet::add(char16_t first, char16_t last) {
    ranges_.emplace_back(first, last);
}

void KSCharacterSet::normalize() {
    std::sort(ranges_.begin(), ranges_.end());
    std::vector<std::pair<char16_t, char16_t>> merged;
    for (const auto& r : ranges_) {
        // Touching ranges merge as well as overlapping ones: 000A-000C and 000D-000D become
        // 000A-000D. The sum is 32-bit so that FFFF + 1 does not wrap.
        if (!merged.empty() && uint32_t(r.first) <= uint32_t(merged.back().second) + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    ranges_ = std::move(merged);
}
