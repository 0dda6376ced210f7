/*
 * Converts values between their types and to and from log text, JSON and Base64, and compares
 * them. Reading a value as a type it does not hold gives zero, false, empty text or the shared
 * null instead of failing. For text, description() passes arrays and dictionaries to describe(),
 * which comes back to description() for the leaves. Writing JSON builds a library tree first,
 * while reading feeds parser events to ValueBuilder. JSON knows fewer types, so bytes come back as
 * a string, a date as a number and an index set as an array.
 */
#include "platform/Value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/CNumbers.h"

namespace platform {

namespace {

// One shared null, so that operator[] can return a reference even when there is nothing to refer
// to.
const Value& nullValue() {
    static const Value v{};
    return v;
}

std::string doubleText(double d) {
    // Handled by hand because the library's text for NaN can vary with its sign and the platform.
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d < 0 ? "-inf" : "inf";
    char buf[64];
    // Gives the shortest text that reads back as the same double, whatever the locale: 0.1 gives
    // "0.1" and 3.0 gives "3".
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// A float prints its own shortest form ("0.1"), not that of its double.
std::string floatText(float f) {
    if (!std::isfinite(f))
        return doubleText(f);
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    return std::string(buf, r.ptr);
}

std::string quoteIfNeeded(const std::string& s) {
    // Empty text counts as not plain, so it prints as a visible pair of quotes.
    bool plain = !s.empty();
    // The unsigned type matters: isalnum is undefined for negative values. Bytes from 0x80 up
    // count as plain, so a UTF-8 word stays unquoted, while a space or hyphen forces quotes.
    for (unsigned char c : s) {
        if (!(std::isalnum(c) || c == '_' || c == '.' || c >= 0x80)) {
            plain = false;
            break;
        }
    }
    if (plain)
        return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Containers nested deeper than JSON reading allows print as "(...)" or
// "{...}": a value built by hand can nest without limit, and its text
// would otherwise grow with the square of the depth (each line indented by
// it) while the walk recursed once per level.
constexpr int kMaxDescribedDepth = int(Value::kMaxJSONDepth);

void describe(const Value& v, std::string& out, int indent) {
    // The indent is also the depth, 0 for the outermost container. Only containers are cut off at
    // the limit; a number at that depth still prints.
    if (indent >= kMaxDescribedDepth && (v.isArray() || v.isDictionary())) {
        out += v.isArray() ? "(...)" : "{...}";
        return;
    }
    std::string pad(indent * 4, ' ');
    switch (v.type()) {
    case Value::Type::Array:
        out += "(\n";
        for (size_t i = 0; i < v.array().size(); ++i) {
            out += pad + "    ";
            const Value& e = v.array()[i];
            // Strings are quoted here because description() returns them bare, so a string prints
            // without quotes only when it is the outermost value.
            if (e.isString())
                out += quoteIfNeeded(e.string());
            else
                describe(e, out, indent + 1);
            if (i + 1 < v.array().size())
                out += ",";
            out += "\n";
        }
        out += pad + ")";
        return;
    case Value::Type::Dictionary:
        out += "{\n";
        for (const auto& [k, e] : v.dictionary()) {
            out += pad + "    " + quoteIfNeeded(k) + " = ";
            if (e.isString())
                out += quoteIfNeeded(e.string());
            else
                describe(e, out, indent + 1);
            out += ";\n";
        }
        out += pad + "}";
        return;
    default:
        // Only leaves get here. description() calls describe() just for arrays and dictionaries,
        // so the two cannot call each other endlessly.
        out += v.description();
    }
}

nlohmann::json toJson(const Value& v) {
    switch (v.type()) {
    case Value::Type::Null:
        return nullptr;
    case Value::Type::Number:
        // Tested first, or a bool would fall through to the integer case and not be written as
        // true or false.
        if (v.isBoolNumber())
            return v.boolValue();
        // A float is widened first, so 0.1f is written as 0.10000000149011612. The library writes
        // NaN and infinities as null.
        if (v.isFloatingNumber())
            return v.doubleValue();
        if (v.isUnsignedNumber())
            return v.uint64Value();
        return v.int64Value();
    case Value::Type::String:
        return v.string();
    case Value::Type::Bytes:
        // Nothing in the output marks this as bytes; a reader has to know to call Base64Decode.
        return Base64Encode(v.bytes().data(), v.bytes().size());
    case Value::Type::Date:
        return v.dateValue();
    case Value::Type::Array: {
        auto a = nlohmann::json::array();
        for (const auto& e : v.array())
            a.push_back(toJson(e));
        return a;
    }
    case Value::Type::Dictionary: {
        auto o = nlohmann::json::object();
        for (const auto& [k, e] : v.dictionary())
            o[k] = toJson(e);
        return o;
    }
    case Value::Type::IndexSet: {
        auto a = nlohmann::json::array();
        for (uint64_t index : v.indexSet())
            a.push_back(index);
        return a;
    }
    case Value::Type::Object:
        // Objects have no JSON form.
        return nullptr;
    }
    return nullptr;
}

// Builds values straight from the parser's events with an explicit stack of
// open containers, so no nesting depth ever recurses on the call stack; a
// document nested deeper than Value::kMaxJSONDepth is refused.
class ValueBuilder final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return put(Value()); }
    bool boolean(bool v) override { return put(Value(v)); }
    bool number_integer(number_integer_t v) override { return put(Value(int64_t(v))); }
    // The parser reports non-negative integers here. Those that fit are stored signed, so 5 and -5
    // get the same kind; only values above 9223372036854775807 stay unsigned.
    bool number_unsigned(number_unsigned_t v) override {
        if (v <= uint64_t(INT64_MAX))
            return put(Value(int64_t(v)));
        return put(Value(uint64_t(v)));
    }
    bool number_float(number_float_t v, const string_t&) override { return put(Value(double(v))); }
    bool string(string_t& v) override { return put(Value(std::move(v))); }
    bool binary(binary_t& v) override { return put(Value(Bytes(v.begin(), v.end()))); }
    bool start_object(std::size_t) override { return open(Value(Dictionary{})); }
    // The key waits in its own object's entry until the value arrives. In {"a":{"b":1}} "a" stays
    // in the outer entry while "b" is used in the inner one.
    bool key(string_t& k) override {
        open_.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Array{})); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        // Returning false stops the parser, here as in open().
        error_ = e.what();
        return false;
    }

    Value& result() { return result_; }
    const std::string& error() const { return error_; }

private:
    struct Open {
        Value container;
        std::string key; // the key of the next member of an object
    };

    bool open(Value container) {
        // Counts only containers still open, so siblings do not add up; one more level at the
        // limit ends the parse.
        if (open_.size() >= Value::kMaxJSONDepth) {
            error_ = "JSON nested deeper than " + std::to_string(Value::kMaxJSONDepth) + " levels";
            return false;
        }
        open_.push_back(Open{std::move(container), {}});
        return true;
    }
    bool close() {
        // Moved out before the pop destroys the entry; after the pop, put() sees the parent on top
        // and stores the finished container there.
        Value done = std::move(open_.back().container);
        open_.pop_back();
        return put(std::move(done));
    }
    // Puts a value where it belongs. For [1,{"a":2}], 1 goes into the array and 2 under "a";
    // closing the object appends it to the array, and closing the array leaves the stack empty, so
    // it becomes the result.
    bool put(Value v) {
        if (open_.empty()) {
            result_ = std::move(v);
        } else if (Value& top = open_.back().container; top.isArray()) {
            top.array().push_back(std::move(v));
        } else {
            top.dictionary()[open_.back().key] = std::move(v); // a repeated key: the last wins
        }
        return true;
    }

    std::vector<Open> open_;
    Value result_;
    std::string error_;
};

} // namespace

// A bool counts as an integer here but not as unsigned below, so code that treats bools
// differently must test for them.
bool Value::isIntegerNumber() const {
    return isNumber() && kind_ != NumberKind::Float && kind_ != NumberKind::Double;
}

bool Value::isUnsignedNumber() const {
    return isNumber() && (kind_ == NumberKind::UInt8 || kind_ == NumberKind::UInt16 ||
                          kind_ == NumberKind::UInt32 || kind_ == NumberKind::UInt64);
}

bool Value::isFloatingNumber() const {
    return isNumber() && (kind_ == NumberKind::Float || kind_ == NumberKind::Double);
}

bool Value::boolValue() const {
    if (type_ == Type::String) {
        // Like the platform: leading blanks skipped, "Y", "y", "T", "t" or a
        // non-zero digit mean true.
        for (char c : str_) {
            // Signs and zeros are skipped too, and the next character decides alone: "007" and
            // "true" are true, "no" and "000" false.
            if (c == ' ' || c == '\t' || c == '+' || c == '-' || c == '0')
                continue;
            return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
        }
        return false;
    }
    if (type_ != Type::Number)
        return false;
    if (isFloatingNumber())
        return d_ != 0;
    return u_ != 0;
}

int64_t Value::int64Value() const {
    // Reads the leading digits and ignores the rest: "12abc" gives 12, "abc" gives 0, and numbers
    // out of range stop at the limit.
    if (type_ == Type::String)
        return std::strtoll(str_.c_str(), nullptr, 10);
    if (type_ == Type::Date)
        return int64_t(d_);
    if (type_ != Type::Number)
        return 0;
    if (isFloatingNumber()) {
        if (std::isnan(d_))
            return 0;
        // Converting a double out of range is undefined, so it is clamped first. The literal
        // rounds up to 2^63, hence >= and not >.
        if (d_ >= 9223372036854775807.0)
            return INT64_MAX;
        if (d_ <= -9223372036854775808.0)
            return INT64_MIN;
        return int64_t(d_);
    }
    return i_;
}

uint64_t Value::uint64Value() const {
    if (type_ == Type::String)
        return std::strtoull(str_.c_str(), nullptr, 10);
    if (type_ == Type::Number && isFloatingNumber()) {
        // NaN and zero give 0. A negative number goes through the signed conversion and wraps:
        // -1.5 becomes -1, then 18446744073709551615.
        if (std::isnan(d_) || d_ <= 0)
            return d_ < 0 ? uint64_t(int64Value()) : 0;
        if (d_ >= 18446744073709551615.0)
            return UINT64_MAX;
        return uint64_t(d_);
    }
    if (type_ != Type::Number)
        return uint64_t(int64Value());
    return u_;
}

double Value::doubleValue() const {
    if (type_ == Type::String)
        return cStrtod(str_.c_str(), nullptr);
    if (type_ == Type::Date)
        return d_;
    if (type_ != Type::Number)
        return 0;
    if (isFloatingNumber())
        return d_;
    if (isUnsignedNumber() || kind_ == NumberKind::Bool)
        return double(u_);
    return double(i_);
}

std::string Value::stringValue() const {
    if (type_ == Type::String)
        return str_;
    // A number gives the same text as in logs; types other than string and number give empty text.
    if (type_ == Type::Number)
        return description();
    return "";
}

// Never inserts. A missing key and a value that is no dictionary both give null, so lookups can be
// chained; contains() tells a stored null from a missing key.
const Value& Value::operator[](const std::string& key) const {
    if (type_ != Type::Dictionary)
        return nullValue();
    auto it = dict_.find(key);
    return it == dict_.end() ? nullValue() : it->second;
}

bool Value::contains(const std::string& key) const {
    return type_ == Type::Dictionary && dict_.count(key) > 0;
}

size_t Value::count() const {
    switch (type_) {
    case Type::Array:
        return array_.size();
    case Type::Dictionary:
        return dict_.size();
    case Type::String:
        // Bytes, not characters: a UTF-8 "é" counts as 2.
        return str_.size();
    case Type::Bytes:
        return bytes_.size();
    case Type::IndexSet:
        return indexSet_.size();
    default:
        return 0;
    }
}

namespace {

// Runs of consecutive indexes as ranges, so a large set stays short in logs:
// "[number of indexes: 4 (in 2 ranges), indexes: (1-3 7)]".
std::string indexSetText(const IndexSet& set) {
    std::string ranges;
    size_t rangeCount = 0;
    for (auto it = set.begin(); it != set.end();) {
        uint64_t first = *it, last = first;
        // Moves the iterator past the whole run, which is why the outer loop has no step of its
        // own. Runs are found only if the set iterates in ascending order.
        for (++it; it != set.end() && *it == last + 1; ++it)
            last = *it;
        // The old count tells whether a space must come first; the same step counts the range.
        ranges += (rangeCount++ ? " " : "") + std::to_string(first);
        if (last != first)
            ranges += "-" + std::to_string(last);
    }
    return "[number of indexes: " + std::to_string(set.size()) + " (in " +
           std::to_string(rangeCount) + (rangeCount == 1 ? " range" : " ranges") + "), indexes: (" +
           ranges + ")]";
}

} // namespace

std::string Value::description() const {
    switch (type_) {
    case Type::Null:
        return "<null>";
    case Type::Number:
        // A float is kept in d_ as a double; narrowing it back restores the float, so it prints
        // "0.1" and not the longer digits of its double.
        if (isFloatingNumber())
            return kind_ == NumberKind::Float ? floatText(float(d_)) : doubleText(d_);
        if (isUnsignedNumber() || kind_ == NumberKind::Bool)
            return std::to_string(u_);
        return std::to_string(i_);
    case Type::String:
        return str_;
    case Type::Bytes: {
        static const char* hex = "0123456789abcdef";
        std::string out = "<";
        // Two hex digits per byte, with a space after every fourth: 01 02 03 04 05 prints as
        // "<01020304 05>".
        for (size_t i = 0; i < bytes_.size(); ++i) {
            if (i && i % 4 == 0)
                out += ' ';
            out += hex[bytes_[i] >> 4];
            out += hex[bytes_[i] & 15];
        }
        return out + ">";
    }
    case Type::Date: {
        // Rounds down, not toward zero, so times before 1970 land in the right second: -0.5 gives
        // 23:59:59 on 1969-12-31, not midnight of 1970-01-01.
        time_t t = time_t(std::floor(d_));
        struct tm tm;
        // UTC, to match the fixed +0000 in the format.
        gmtime_r(&t, &tm);
        char buf[64];
        strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
        return buf;
    }
    case Type::Array:
    case Type::Dictionary: {
        std::string out;
        describe(*this, out, 0);
        return out;
    }
    case Type::IndexSet:
        return indexSetText(indexSet_);
    case Type::Object: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", object_.get());
        return "<" + std::string(objectType_->name()) + ": " + buf + ">";
    }
    }
    return "";
}

// An indent of -1 puts everything on one line. The replace handler turns invalid UTF-8 into the
// replacement character, where the default would throw.
std::string Value::toJSON(bool pretty) const {
    return toJson(*this).dump(pretty ? 2 : -1, ' ', false,
                              nlohmann::json::error_handler_t::replace);
}

std::optional<Value> Value::fromJSON(std::string_view text, std::string* errorMessage) {
    ValueBuilder builder;
    // The whole text must be one JSON value: empty text or anything but blanks after the value
    // fails. errorMessage may be null and is written only on failure.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) {
        if (errorMessage)
            *errorMessage = builder.error();
        return std::nullopt;
    }
    return std::move(builder.result());
}

bool Value::operator==(const Value& o) const {
    if (type_ != o.type_)
        return false;
    switch (type_) {
    case Type::Null:
        return true;
    case Type::Number:
        // One floating side is enough to compare as doubles, so integer 1 equals 1.0, and NaN
        // equals nothing, itself included.
        if (isFloatingNumber() || o.isFloatingNumber())
            return doubleValue() == o.doubleValue();
        // A negative number can equal no unsigned one, so it is ruled out before u_ is compared:
        // -1 must not equal 18446744073709551615.
        if (isUnsignedNumber() != o.isUnsignedNumber()) {
            if (!isUnsignedNumber() && i_ < 0)
                return false;
            if (!o.isUnsignedNumber() && o.i_ < 0)
                return false;
        }
        return u_ == o.u_;
    case Type::String:
        return str_ == o.str_;
    case Type::Bytes:
        return bytes_ == o.bytes_;
    case Type::Date:
        return d_ == o.d_;
    case Type::Array:
        return array_ == o.array_;
    case Type::Dictionary:
        return dict_ == o.dict_;
    case Type::IndexSet:
        return indexSet_ == o.indexSet_;
    case Type::Object:
        // Two objects are equal only if they are the same one; their contents are not compared.
        return object_ == o.object_;
    }
    return false;
}

std::string Base64Encode(const uint8_t* data, size_t length) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for every three bytes begun: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < length because length - 2 would wrap round for fewer than two bytes.
    for (; i + 2 < length; i += 3) {
        // Three bytes make 24 bits, cut into four groups of six: 77, 97, 110 give 19, 22, 5, 46,
        // which is "TWFu".
        uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += table[(n >> 6) & 63];
        out += table[n & 63];
    }
    // One or two bytes are left over, with zero bits filling the last group: 77 alone gives
    // "TQ==", and two bytes give three characters and one "=".
    if (i < length) {
        uint32_t n = uint32_t(data[i]) << 16;
        if (i + 1 < length)
            n |= uint32_t(data[i + 1]) << 8;
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += i + 1 < length ? table[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Bytes> Base64Decode(std::string_view text) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        // Takes the URL-friendly alphabet as well, where "-" and "_" stand for "+" and "/"; both
        // may occur in one text.
        if (c == '+' || c == '-')
            return 62;
        if (c == '/' || c == '_')
            return 63;
        return -1;
    };
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            // Padding is counted but not required: "TQ" and "TQ==" both give the single byte 77.
            ++padding;
            continue;
        }
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            continue;
        int v = val(c);
        // Once a "=" was seen only blanks and more "=" may follow, so "TQ=A" is refused.
        if (v < 0 || padding)
            return std::nullopt;
        // Collects six bits at a time and emits a byte once eight are there: "TW" makes 19 * 64 +
        // 22 = 1238, and 1238 >> 4 = 77 goes out with 4 bits kept. At most 12 bits are pending, so
        // older ones may overflow harmlessly.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t((acc >> bits) & 0xFF));
        }
    }
    if (padding > 2)
        return std::nullopt;
    // Empty text reaches this too and gives empty bytes, not nullopt.
    return out;
}

} // namespace platform
