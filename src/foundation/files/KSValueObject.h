#pragma once

#include <cstdint>

#include "foundation/sqlite/KSColor.h"
#include "platform/Value.h"

// Scalar settings of style and property dictionaries are held as number
// values ("value objects"). A null value answers the fixed default; a value
// of any other type answers it too, after a failed expectation is logged.
bool KSBoolFromValueObject(const platform::Value& valueObject);
uint32_t KSUnsignedIntFromValueObject(const platform::Value& valueObject);
uint64_t KSUnsignedIntegerFromValueObject(const platform::Value& valueObject);
float KSFloatFromValueObject(const platform::Value& valueObject);
// 0xFFFFFFFF (no colour) for a null or wrong value.
KSColor KSColorFromValueObject(const platform::Value& valueObject);
// Null for a no-colour value (alpha byte 0xFF), else the colour as an
// unsigned 32-bit number.
platform::Value KSValueObjectFromColor(KSColor color);
