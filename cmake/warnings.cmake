# Compiler settings shared by every target of the project.
add_library(drelko_options INTERFACE)
target_compile_options(drelko_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                                                -Wnon-virtual-dtor -Wimplicit-fallthrough)
target_include_directories(drelko_options INTERFACE ${CMAKE_SOURCE_DIR})
if(DRELKO_WERROR)
  target_compile_options(drelko_options INTERFACE -Werror)
endif()
if(DRELKO_SANITIZE)
  target_compile_options(drelko_options INTERFACE -fsanitize=address,undefined
                                                  -fno-sanitize-recover=undefined
                                                  -fno-omit-frame-pointer)
  target_link_options(drelko_options INTERFACE -fsanitize=address,undefined)
endif()
