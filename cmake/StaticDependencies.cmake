# The third-party libraries are linked from their static archives. Loaded as
# shared objects they were 27 libraries (the git library's TLS, SSH and Kerberos
# ones among them) to map and relocate on every run: 65 to 75 ms of CPU before
# the first table was read, as much as a whole small query. Each target below is
# one library with what its archive needs after it, in link order.
#
# The headers are the system's (/usr/include); pkg-config and the ICU module
# still say where, for a system that puts them elsewhere. Only ICU (below) and
# the C and C++ runtimes are loaded as shared objects.

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBGIT2 REQUIRED libgit2)
pkg_check_modules(RE2 REQUIRED re2)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(Threads REQUIRED)

# Sets `out` to the full paths of lib<name>.a for each name, failing the
# configuration when one is missing (scripts/install-deps.sh installs them all).
function(lorvo_static_archives out)
  set(paths)
  foreach(name IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "LORVO_ARCHIVE_${name}" variable)
    find_library(${variable} NAMES lib${name}.a REQUIRED)
    list(APPEND paths ${${variable}})
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# libgit2, linked as if built without its network code (SSH, TLS, Kerberos),
# which this program never runs: lib/git/link/network_stand_ins.cpp stands in
# for the members that hold it, so libssh2, OpenSSL, mbedTLS's TLS and X.509
# parts and Kerberos stay out of the program. mbedTLS's crypto archive remains
# for the library's SHA-256.
lorvo_static_archives(libgit2_archives git2 pcre2-8 http_parser mbedcrypto z)
add_library(lorvo_network_stand_ins OBJECT ${PROJECT_SOURCE_DIR}/lib/git/link/network_stand_ins.cpp)
target_include_directories(lorvo_network_stand_ins SYSTEM PRIVATE ${LIBGIT2_INCLUDE_DIRS})
add_library(lorvo_libgit2 INTERFACE)
target_include_directories(lorvo_libgit2 SYSTEM INTERFACE ${LIBGIT2_INCLUDE_DIRS})
# The stand-ins go in as object files, ahead of every archive: a member is only
# taken from an archive for a name still missing when the archive is read.
target_link_libraries(lorvo_libgit2 INTERFACE $<TARGET_OBJECTS:lorvo_network_stand_ins> ${libgit2_archives}
                      ${CMAKE_DL_LIBS} rt Threads::Threads)

lorvo_static_archives(deflate_archives deflate)
add_library(lorvo_libdeflate INTERFACE)
target_link_libraries(lorvo_libdeflate INTERFACE ${deflate_archives})

lorvo_static_archives(zlib_archives z)
add_library(lorvo_zlib INTERFACE)
target_link_libraries(lorvo_zlib INTERFACE ${zlib_archives})

lorvo_static_archives(sqlite_archives sqlite3)
add_library(lorvo_sqlite3 INTERFACE)
target_link_libraries(lorvo_sqlite3 INTERFACE ${sqlite_archives} m ${CMAKE_DL_LIBS} Threads::Threads)

lorvo_static_archives(re2_archives re2)
add_library(lorvo_re2 INTERFACE)
target_include_directories(lorvo_re2 SYSTEM INTERFACE ${RE2_INCLUDE_DIRS})
target_compile_options(lorvo_re2 INTERFACE ${RE2_CFLAGS_OTHER})
target_link_libraries(lorvo_re2 INTERFACE ${re2_archives} Threads::Threads)

# ICU stays shared. Its data (31 MB of tables, read only where used) cannot
# be linked into the program: the file would then be too large to start under a
# small limit on the address space, and the kernel ends such a run with a signal
# while mapping it, where the loader reports a library it cannot map and the
# run ends with an error. Nor can the code be linked without the data: the
# program would then hold a copy of the data, made at every start.
add_library(lorvo_icu INTERFACE)
target_link_libraries(lorvo_icu INTERFACE ICU::uc ICU::i18n)

# jemalloc's archive built as position-independent code, as a PIE program needs.
lorvo_static_archives(jemalloc_archives jemalloc_pic)
add_library(lorvo_jemalloc INTERFACE)
target_link_libraries(lorvo_jemalloc INTERFACE ${jemalloc_archives} m ${CMAKE_DL_LIBS} Threads::Threads)
