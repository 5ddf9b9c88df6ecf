find_package(Java 17 REQUIRED COMPONENTS Development)
file(REAL_PATH ${Java_JAVAC_EXECUTABLE} javac_path)
cmake_path(GET javac_path PARENT_PATH jdk_bin)
cmake_path(GET jdk_bin PARENT_PATH BUILD_JDK)

# The JNI and JVMTI headers of one JDK serve both word sizes.
add_library(jdk_headers INTERFACE)
target_include_directories(jdk_headers SYSTEM INTERFACE ${BUILD_JDK}/include ${BUILD_JDK}/include/linux)

# Compiles every .java file below SOURCES into CLASSES, and packs them into JAR. Equal sources give equal bytes.
function(add_java_archive target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALL" "JAR;CLASSES;SOURCES" "OPTIONS;DEPENDS")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${arg_SOURCES}/*.java)
  set(packed ${arg_CLASSES}.jar.tmp)
  add_custom_command(
    OUTPUT ${arg_JAR} ${arg_CLASSES}.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${arg_CLASSES}
    COMMAND ${Java_JAVAC_EXECUTABLE} -J-XX:TieredStopAtLevel=1 -encoding UTF-8 -g -Werror ${arg_OPTIONS}
            -d ${arg_CLASSES} ${sources}
    COMMAND ${Java_JAR_EXECUTABLE} --create --no-manifest --no-compress --date=2020-01-01T00:00:00Z --file ${packed}
            -C ${arg_CLASSES} .
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${packed} ${arg_JAR}
    COMMAND ${CMAKE_COMMAND} -E touch ${arg_CLASSES}.stamp
    DEPENDS ${sources} ${arg_DEPENDS}
    COMMENT "Compiling Java archive ${target}"
    VERBATIM)
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_target(${target} ${all} DEPENDS ${arg_JAR})
endfunction()

# Gives a source folder the constant NAME, declared in HEADER, that holds FILE: the Java half or one of its classes.
function(embed_from_java_half folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;HEADER;FILE" "")
  set(script ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DNAME=${arg_NAME} -DHEADER=${arg_HEADER} -DFILE=${arg_FILE} -DSOURCE=${source} -P ${script}
    DEPENDS java_half ${JAVA_HALF_CLASSES}.stamp ${script}
    COMMENT "Embedding ${arg_NAME}"
    VERBATIM)
  target_sources(${folder} PRIVATE ${source})
endfunction()
