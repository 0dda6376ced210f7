#pragma once

#ifdef TERVIO_HAVE_ESPEAK

// espeak-ng, opened when the first utterance is spoken instead of at exec
// (see platform/LibraryOnFirstUse.h). The synthesiser includes this header
// in place of espeak-ng's own; a function not named below fails the link.

#include <espeak-ng/speak_lib.h>

#include <cstddef>

// clang-format off
#define PLATFORM_ESPEAK_FUNCTIONS(X) \
    X(espeak_Initialize) \
    X(espeak_SetParameter) \
    X(espeak_SetSynthCallback) \
    X(espeak_SetVoiceByName) \
    X(espeak_SetVoiceByProperties) \
    X(espeak_Synth)
// clang-format on

namespace platform {

enum EspeakFunction : size_t {
#define PLATFORM_ESPEAK_FUNCTIONS_INDEX(name) EspeakFunction_##name,
    PLATFORM_ESPEAK_FUNCTIONS(PLATFORM_ESPEAK_FUNCTIONS_INDEX)
#undef PLATFORM_ESPEAK_FUNCTIONS_INDEX
    EspeakFunctionCount
};

// The address of the function, the library opened on the first call.
void* espeakFunctionAddress(EspeakFunction function);

} // namespace platform

// A name below stands for its function's address: in a call, or passed on.
#define PLATFORM_ESPEAK_CALLED(name) \
    (reinterpret_cast<decltype(&::name)>(::platform::espeakFunctionAddress(::platform::EspeakFunction_##name)))
// clang-format off
#define espeak_Initialize PLATFORM_ESPEAK_CALLED(espeak_Initialize)
#define espeak_SetParameter PLATFORM_ESPEAK_CALLED(espeak_SetParameter)
#define espeak_SetSynthCallback PLATFORM_ESPEAK_CALLED(espeak_SetSynthCallback)
#define espeak_SetVoiceByName PLATFORM_ESPEAK_CALLED(espeak_SetVoiceByName)
#define espeak_SetVoiceByProperties PLATFORM_ESPEAK_CALLED(espeak_SetVoiceByProperties)
#define espeak_Synth PLATFORM_ESPEAK_CALLED(espeak_Synth)
// clang-format on

#endif
