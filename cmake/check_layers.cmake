# The layers of the program, and the check that each reaches only down:
# every project include of every source file is looked up in the table
# below, by the file's own place, and an include the layer may not use
# fails the build (this script runs before the libraries are built).
#
#   cmake -DROOT=<source dir> [-DEXTRA=<as-path>:<file>] [-DSTAMP=<file>] -P check_layers.cmake
#
# EXTRA checks one more file as if it stood at as-path (the tests' proof
# that a wrong include fails). The first table row whose prefix a path
# starts with gives what it may include (prefixes of header paths, parted
# by commas).

set(layers
  # The bottom: memory records and the one UTF-8 reader.
  "runtime/memory/|runtime/memory/"
  "runtime/text/utf8|runtime/memory/str_desc.h,runtime/text/utf8.h"
  # The platform layer: the Linux calls, under the runtime's status words.
  "platform/os/|platform/os/,runtime/memory/,runtime/text/utf8.h"
  "platform/ui/prompt_service|platform/ui/prompt_service.h"
  "platform/ui/scripted_prompts|platform/ui/prompt_service.h,platform/ui/scripted_prompts.h"
  # The runtime.
  "runtime/|runtime/,platform/os/,platform/ui/prompt_service.h"
  # The comparison, the file actions, the history: each over the ones below.
  "compare/|compare/,runtime/,platform/os/"
  "actions/|actions/,compare/,runtime/,platform/os/,platform/ui/prompt_service.h"
  "history/|history/,runtime/,platform/os/,platform/ui/prompt_service.h"
  # The headless report, over everything but the window.
  "tools/|tools/,actions/,compare/,history/,runtime/,platform/os/,platform/ui/prompt_service.h,vantoro_version.h"
  # The window: the top, over everything.
  "app/|app/,resources/,history/,actions/,compare/,runtime/,platform/ui/,vantoro_version.h"
  "resources/|resources/"
  "platform/ui/qt_|platform/ui/,platform/os/"
)

# What a file at path may include, from the first row that matches.
function(allowed_for path out)
  foreach(row ${layers})
    string(REPLACE "|" ";" parts "${row}")
    string(REPLACE "," ";" parts "${parts}")
    list(GET parts 0 prefix)
    string(FIND "${path}" "${prefix}" at)
    if(at EQUAL 0)
      list(REMOVE_AT parts 0)
      set(${out} "${parts}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Checks one file that stands (or is taken to stand) at path.
function(check_file path file out_var)
  allowed_for("${path}" allowed)
  file(STRINGS "${file}" lines REGEX "^#include \"")
  set(found "")
  foreach(line ${lines})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    set(ok FALSE)
    foreach(prefix ${allowed})
      string(FIND "${header}" "${prefix}" at)
      if(at EQUAL 0)
        set(ok TRUE)
        break()
      endif()
    endforeach()
    if(NOT ok)
      list(APPEND found "${path} may not include ${header}")
    endif()
  endforeach()
  set(${out_var} "${${out_var}};${found}" PARENT_SCOPE)
endfunction()

cmake_policy(SET CMP0007 NEW)
set(problems "")
file(GLOB_RECURSE sources RELATIVE "${ROOT}"
  "${ROOT}/runtime/*.cpp" "${ROOT}/runtime/*.h" "${ROOT}/platform/*.cpp" "${ROOT}/platform/*.h"
  "${ROOT}/compare/*.cpp" "${ROOT}/compare/*.h" "${ROOT}/actions/*.cpp" "${ROOT}/actions/*.h"
  "${ROOT}/history/*.cpp" "${ROOT}/history/*.h" "${ROOT}/tools/*.cpp" "${ROOT}/tools/*.h"
  "${ROOT}/app/*.cpp" "${ROOT}/app/*.h" "${ROOT}/resources/*.cpp" "${ROOT}/resources/*.h")
foreach(path ${sources})
  check_file("${path}" "${ROOT}/${path}" problems)
endforeach()
if(DEFINED EXTRA)
  string(REPLACE ":" ";" extra "${EXTRA}")
  list(GET extra 0 as_path)
  list(GET extra 1 extra_file)
  check_file("${as_path}" "${extra_file}" problems)
endif()
list(REMOVE_ITEM problems "")
if(problems)
  string(REPLACE ";" "\n  " text "${problems}")
  message(FATAL_ERROR "An include reaches up past its layer:\n  ${text}")
endif()
if(DEFINED STAMP)
  file(TOUCH "${STAMP}")
endif()
