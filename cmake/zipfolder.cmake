# cmake -DFOLDER=<folder> -DNAME=<top folder in the zip> -DARCHIVE=<file.zip> -P zipfolder.cmake
# Zips the folder's files under one top folder, as they lie.
get_filename_component(stage ${ARCHIVE}.stage ABSOLUTE)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
file(COPY ${FOLDER}/ DESTINATION ${stage}/${NAME})
file(REMOVE ${ARCHIVE})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ARCHIVE} --format=zip ${NAME}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${stage})
if(failed)
    message(FATAL_ERROR "${ARCHIVE} could not be written")
endif()
