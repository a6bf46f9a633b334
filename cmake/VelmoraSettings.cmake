# One interface target that every Velmora target links: language level,
# warnings, Qt safety defines and the optional sanitizer build.
add_library(velmora_settings INTERFACE)
target_compile_features(velmora_settings INTERFACE cxx_std_17)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(velmora_settings INTERFACE -Wall -Wextra)
target_compile_definitions(velmora_settings INTERFACE
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_CAST_FROM_BYTEARRAY
  QT_USE_QSTRINGBUILDER
)
if(VELMORA_FUZZ)
  # Coverage for the fuzzers in every library they reach.
  target_compile_options(velmora_settings INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(VELMORA_SANITIZE)
  target_compile_options(velmora_settings INTERFACE -fsanitize=${VELMORA_SANITIZE} -fno-omit-frame-pointer -g)
  target_link_options(velmora_settings INTERFACE -fsanitize=${VELMORA_SANITIZE})
endif()
