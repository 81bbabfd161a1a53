# Warnings and sanitizers, applied to every target of ours through ovt_target_defaults().
function(ovt_target_defaults target)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(OVT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC 12 reports a warning found in an inlined function of a system header
    # at our call site unless every place in the inlining is a system header,
    # so Qt's headers being system headers doesn't hide it: optimised without
    # the sanitizers, QString::fromUtf8(bytes.constData(), bytes.size()) gives
    # a false stringop-overread (the strlen of the size -1 case, on an empty
    # array's data). It stays a warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
      target_compile_options(${target} PRIVATE -Wno-error=stringop-overread)
    endif()
  endif()
endfunction()

if(OVT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
