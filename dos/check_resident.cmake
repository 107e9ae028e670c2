# Links OBJECTS (a list) into one relocatable object and fails, naming them, when any symbol is
# left undefined: code of the resident part that reaches code outside it.
execute_process(COMMAND ${LD} -m elf_i386 -r -o ${OUT} ${OBJECTS} RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot link the resident part: ${error}")
endif()
find_program(NM NAMES nm REQUIRED)
execute_process(COMMAND ${NM} -u ${OUT} OUTPUT_VARIABLE undefined)
string(STRIP "${undefined}" undefined)
if(NOT undefined STREQUAL "")
  message(FATAL_ERROR "the resident part of ZEMMOUSE.COM calls code the loader holds, gone once it "
                      "stays resident:\n${undefined}")
endif()
file(TOUCH ${STAMP})
