# testsupport: the AVI builder, scoped temporary files and the program runner, files written by real
# writers with the damages real files suffer, and the packet judge; shared by the tests, the fuzz seed
# writer, the benchmark fixtures and scripts/judge-repair; defined here so that each of them has it whichever
# of them is built.
add_library(testsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/AviBuilder.cpp ${CMAKE_CURRENT_LIST_DIR}/TempFile.cpp
            ${CMAKE_CURRENT_LIST_DIR}/WriterFiles.cpp ${CMAKE_CURRENT_LIST_DIR}/PacketJudge.cpp)
target_link_libraries(testsupport PUBLIC platform)
