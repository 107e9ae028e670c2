# Links the resident part of ZEMMOUSE.COM alone: OBJECTS (a list, the whole program's) into one
# relocatable object by SCRIPT (found with the fragments it includes in SCRIPT_DIR), which keeps
# only the resident sections. It fails, naming them, when resident code or data refers to
# anything that is not resident: a section the script discards (the load-only functions, the
# loader) or a symbol defined nowhere in the resident part.
find_program(CXXFILT NAMES c++filt)
function(fail_demangled text)
  # Function sections by their functions' names.
  string(REGEX REPLACE "`\\.text\\.(_Z[^'[]*)" "`\\1" text "${text}")
  if(CXXFILT)
    set(raw ${OUT}.errors)
    file(WRITE ${raw} "${text}")
    execute_process(COMMAND ${CXXFILT} INPUT_FILE ${raw} OUTPUT_VARIABLE text)
  endif()
  message(FATAL_ERROR "the resident part of ZEMMOUSE.COM refers to what is gone once it stays "
                      "resident (see dos/zemmouse/load_only.ld):\n${text}")
endfunction()

execute_process(COMMAND ${LD} -m elf_i386 -r --force-group-allocation -L ${SCRIPT_DIR} -T ${SCRIPT}
                        -o ${OUT} ${OBJECTS}
                RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  fail_demangled("${error}")
endif()

# Discarded sections leave their undefined symbols behind: only those the resident part's own
# relocations use count.
find_program(NM NAMES nm REQUIRED)
find_program(OBJDUMP NAMES objdump REQUIRED)
execute_process(COMMAND ${NM} -u ${OUT} OUTPUT_VARIABLE undefined)
execute_process(COMMAND ${OBJDUMP} -r ${OUT} OUTPUT_VARIABLE relocations)
string(REGEX MATCHALL "[^\n]+" undefined "${undefined}")
set(missing)
foreach(line ${undefined})
  string(REGEX REPLACE "^ *U " "" symbol "${line}")
  string(REGEX REPLACE "([][.$+*?^])" "\\\\\\1" pattern "${symbol}")
  if(relocations MATCHES "R_386_[A-Z0-9]+ +${pattern}([-+]0x[0-9a-f]+)?\n")
    list(APPEND missing ${symbol})
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n" missing)
  fail_demangled("undefined there: ${missing}\n")
endif()
file(TOUCH ${STAMP})
