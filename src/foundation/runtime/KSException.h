#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

inline constexpr const char* KSOutOfBoundsAccessException = "KSOutOfBoundsAccessException";
inline constexpr const char* KSInvalidNilParameterException = "KSInvalidNilParameterException";
inline constexpr const char* TRMemoryAllocException = "TRMemoryAllocException";

// The exception the common library raises for programming errors and an
// exhausted heap: a name and a reason.
class KSException : public std::exception {
public:
    KSException(std::string name, std::string reason);

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const char* what() const noexcept override { return what_.c_str(); }

    // Factories: they build the exception; the caller throws it.
    static KSException KSExceptionForArrayOutOfBoundsAtIndexOfCountExtraMessage(
        int64_t index, uint64_t count, const std::optional<std::string>& extraMessage);
    static KSException KSExceptionForNilParameterOfNameExtraMessage(
        const std::string& parameterName, const std::optional<std::string>& extraMessage);

private:
    std::string name_;
    std::string reason_;
    std::string what_;
};
