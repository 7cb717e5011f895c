# testsupport: the AVI builder, scoped temporary files and the program runner, shared by the tests,
# the fuzz seed writer and the benchmark fixtures; defined here so that each of them has it whichever
# of them is built.
add_library(testsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/AviBuilder.cpp ${CMAKE_CURRENT_LIST_DIR}/TempFile.cpp)
target_link_libraries(testsupport PUBLIC platform)
