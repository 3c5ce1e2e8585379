# Debian's hardening flags for the release builds (Release, RelWithDebInfo, MinSizeRel), which
# the package is made from: stack protector, fortified libc calls, read-only relocations and
# immediate binding, and where the compiler and dpkg have them stack-clash and control-flow
# protection. Kur parses what a network peer sends; these make a memory fault there harder to
# turn into anything worse. A Debug build keeps none (_FORTIFY_SOURCE needs optimisation), and
# the sanitizer and fuzzing builds keep their own flags.
#
# dpkg-buildflags (dpkg-dev, which build-essential brings) says which flags this release's
# toolchain takes. Only its hardening feature is asked for: its other features are switched
# off and its -g -O2 dropped, since the build type sets the optimisation and debugging flags.
option(KUR_HARDENING "Debian's hardening flags in release builds (dpkg-buildflags hardening=+all)" ON)
if(NOT KUR_HARDENING OR KUR_SANITIZE OR KUR_FUZZ)
    return()
endif()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_OPTIONS=
                    "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all qa=-all optimize=-all sanitize=-all future=-all"
                    "DEB_CXXFLAGS_MAINT_STRIP=-g -O2"
                    ${DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed; configure with -DKUR_HARDENING=OFF to build without hardening")
        endif()
        separate_arguments(kur_hardening_${kind} UNIX_COMMAND "${flags}")
    endforeach()
    set(source "dpkg-buildflags")
else()
    # The same flags spelled out, as dpkg 1.22 (Debian 13) gives them for hardening=+all.
    set(kur_hardening_CPPFLAGS -D_FORTIFY_SOURCE=2)
    set(kur_hardening_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security
                               -fstack-clash-protection)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
        list(APPEND kur_hardening_CXXFLAGS -fcf-protection)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
        list(APPEND kur_hardening_CXXFLAGS -mbranch-protection=standard)
    endif()
    set(kur_hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
    set(source "spelled out; dpkg-buildflags was not found")
endif()

set(release_configs "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options("$<${release_configs}:${kur_hardening_CPPFLAGS};${kur_hardening_CXXFLAGS}>")
add_link_options("$<${release_configs}:${kur_hardening_LDFLAGS}>")
string(JOIN " " shown ${kur_hardening_CPPFLAGS} ${kur_hardening_CXXFLAGS} ${kur_hardening_LDFLAGS})
message(STATUS "Hardening for release builds (${source}): ${shown}")
unset(shown)
unset(source)
unset(release_configs)
