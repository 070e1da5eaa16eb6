# The protections a distribution builds its packages with: the viewer parses pictures from
# anywhere. PIXELION_HARDEN (on by default) gives every target of an optimised build the
# hardening flags of Debian's dpkg-buildflags with hardening=+all, asked from dpkg-buildflags
# itself where it is installed, so that they follow what the distribution decides:
#   -fstack-protector-strong, -D_FORTIFY_SOURCE (the level dpkg-buildflags gives: 2 on
#   Debian 12), -Wformat -Werror=format-security, -Wl,-z,relro -Wl,-z,now, PIE (the compiler's
#   default on Debian, so dpkg-buildflags names no flag for it), and where dpkg-buildflags has
#   these features (dpkg 1.22, Debian 13) -fstack-clash-protection and -fcf-protection
#   (-mbranch-protection=standard on arm64).
# dpkg-buildflags of Debian 12 (dpkg 1.21) knows neither stack-clash nor branch protection;
# for a feature it does not know, the flag Debian 13 gives is added here. Without
# dpkg-buildflags (another distribution) the same list is used, written out below, with
# _FORTIFY_SOURCE=3 where the compiler can check object sizes at run time.
# Every flag is tried on the compiler first and left out, with a note, if it is refused.
#
# Which builds get what:
#   - Release, RelWithDebInfo, MinSizeRel: everything above.
#   - Debug: everything but _FORTIFY_SOURCE, which needs optimisation (dpkg-buildflags leaves it
#     out at -O0 too: some C libraries warn about it). The tests' own code, compiled at -O0 in
#     any build, undefines it the same way (tests/CMakeLists.txt).
#   - PIXELION_SANITIZE, PIXELION_TSAN, PIXELION_FUZZ: nothing; those builds stay as they were.
#     They are never shipped, the sanitizers check exactly what the stack protector and
#     fortify check roughly, and fortified calls (__memcpy_chk and the like) would go past the
#     sanitizers' interceptors.
# -g and -O from dpkg-buildflags are not taken: the build type decides those.
option(PIXELION_HARDEN "Build with the hardening flags of dpkg-buildflags (hardening=+all)" ON)

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

set(PIXELION_HARDENING_COMPILE "")
set(PIXELION_HARDENING_FORTIFY "")
set(PIXELION_HARDENING_LINK "")
set(PIXELION_HARDENING_SOURCE "none")
set(PIXELION_HARDENING_CET_MARKED no)
# What code compiled at -O0 adds to undefine _FORTIFY_SOURCE where the build defines it.
set(PIXELION_HARDENING_UNFORTIFY "")

if(PIXELION_HARDEN AND NOT PIXELION_SANITIZE AND NOT PIXELION_TSAN AND NOT PIXELION_FUZZ
   AND NOT MSVC)
    # -DPIXELION_DPKG_BUILDFLAGS=OFF uses the list below as if dpkg-buildflags were absent.
    find_program(PIXELION_DPKG_BUILDFLAGS dpkg-buildflags)
    mark_as_advanced(PIXELION_DPKG_BUILDFLAGS)

    # Each compile flag is tried with those taken before it (-Werror=format-security wants
    # -Wformat), the flags of the list "link" on the linker; the result is cached under a name
    # made from the flag.
    function(pixelion_hardening_try list flag)
        string(MAKE_C_IDENTIFIER "PIXELION_HAS_${list}${flag}" var)
        if(list STREQUAL "link")
            check_linker_flag(CXX "${flag}" ${var})
        else()
            list(JOIN ${list} " " CMAKE_REQUIRED_FLAGS)
            check_cxx_compiler_flag("${flag}" ${var})
        endif()
        if(${var})
            set(${list} ${${list}} ${flag} PARENT_SCOPE)
        else()
            message(STATUS "Hardening: ${flag} is refused; left out")
        endif()
    endfunction()

    set(compile "")
    set(fortify "")
    set(link "")
    set(known_features "")
    if(PIXELION_DPKG_BUILDFLAGS)
        set(PIXELION_HARDENING_SOURCE "dpkg-buildflags")
        # The hardening flags are those that hardening=+all adds to what hardening=-all leaves:
        # -g, -O2, -ffile-prefix-map and whatever the user's DEB_*FLAGS_APPEND add are in both.
        foreach(var CPPFLAGS CXXFLAGS LDFLAGS)
            foreach(setting on off)
                if(setting STREQUAL "on")
                    set(maint hardening=+all)
                else()
                    set(maint hardening=-all)
                endif()
                execute_process(
                    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${maint}
                            ${PIXELION_DPKG_BUILDFLAGS} --get ${var}
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
                if(NOT rc EQUAL 0)
                    message(FATAL_ERROR "dpkg-buildflags --get ${var} failed (${rc})")
                endif()
                separate_arguments(flags_${setting} UNIX_COMMAND "${out}")
            endforeach()
            set(added ${flags_on})
            if(flags_off)
                list(REMOVE_ITEM added ${flags_off})
            endif()
            foreach(flag IN LISTS added)
                if(var STREQUAL "LDFLAGS")
                    pixelion_hardening_try(link "${flag}")
                elseif(flag MATCHES "^-D_FORTIFY_SOURCE=")
                    # Glibc's headers use it only in optimised code (see above).
                    pixelion_hardening_try(fortify "${flag}")
                else()
                    pixelion_hardening_try(compile "${flag}")
                endif()
            endforeach()
        endforeach()
        execute_process(COMMAND ${PIXELION_DPKG_BUILDFLAGS} --query-features hardening
            OUTPUT_VARIABLE out RESULT_VARIABLE rc)
        string(REGEX MATCHALL "Feature: [a-z]+" known_features "${out}")
        list(TRANSFORM known_features REPLACE "^Feature: " "")
    else()
        set(PIXELION_HARDENING_SOURCE "built-in list (no dpkg-buildflags)")
        set(known_features stackprotectorstrong fortify format relro bindnow pie)
        pixelion_hardening_try(compile -fstack-protector-strong)
        pixelion_hardening_try(compile -Wformat)
        pixelion_hardening_try(compile -Werror=format-security)
        # Level 3 fortifies calls whose object size is known only at run time; it needs
        # __builtin_dynamic_object_size (GCC 12, Clang 9). A C library that knows no level 3
        # takes it as 2.
        check_cxx_source_compiles([[
            #if !defined(__has_builtin) || !__has_builtin(__builtin_dynamic_object_size)
            #error no __builtin_dynamic_object_size
            #endif
            int main() { return 0; }]] PIXELION_CXX_HAS_DYNAMIC_OBJECT_SIZE)
        if(PIXELION_CXX_HAS_DYNAMIC_OBJECT_SIZE)
            set(fortify -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3)
        else()
            set(fortify -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
        endif()
        pixelion_hardening_try(link -Wl,-z,relro)
        pixelion_hardening_try(link -Wl,-z,now)
        # Our code is position-independent already (Qt asks for -fPIC); the program is linked
        # as PIE, which most compilers do by default.
        pixelion_hardening_try(link -pie)
    endif()
    # Features newer than this dpkg-buildflags: the flags dpkg 1.22 gives for them, on the
    # processors it gives them for.
    set(x86_64 "^(x86_64|AMD64|amd64)$")
    set(arm64 "^(aarch64|arm64|ARM64)$")
    if(NOT "stackclash" IN_LIST known_features
       AND CMAKE_SYSTEM_PROCESSOR MATCHES "${x86_64}|${arm64}|^arm")
        pixelion_hardening_try(compile -fstack-clash-protection)
    endif()
    if(NOT "branch" IN_LIST known_features)
        if(CMAKE_SYSTEM_PROCESSOR MATCHES "${x86_64}")
            pixelion_hardening_try(compile -fcf-protection)
        elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "${arm64}")
            pixelion_hardening_try(compile -mbranch-protection=standard)
        endif()
    endif()

    # The linker marks a program as ready for control-flow protection (IBT and SHSTK in
    # .note.gnu.property, what hardening-check looks for) only when every object it links is
    # marked, the C library's start files included. Debian 12's (Scrt1.o, crti.o, crtn.o of
    # libc6-dev) are not, so there our code is compiled with -fcf-protection but the program
    # cannot carry the marking; forcing it (-z ibt) would claim what those files do not do.
    if("-fcf-protection" IN_LIST compile)
        set(CMAKE_REQUIRED_FLAGS -fcf-protection)
        set(CMAKE_REQUIRED_LINK_OPTIONS -Wl,-z,cet-report=error)
        check_cxx_source_compiles("int main() { return 0; }" PIXELION_CET_MARKABLE)
        unset(CMAKE_REQUIRED_FLAGS)
        unset(CMAKE_REQUIRED_LINK_OPTIONS)
        if(PIXELION_CET_MARKABLE)
            set(PIXELION_HARDENING_CET_MARKED yes)
        else()
            message(STATUS "Hardening: the C library's start files are not marked for "
                           "control-flow protection, so the program cannot be (its code is)")
        endif()
    endif()

    set(PIXELION_HARDENING_COMPILE ${compile})
    set(PIXELION_HARDENING_FORTIFY ${fortify})
    set(PIXELION_HARDENING_LINK ${link})
    if(fortify)
        set(PIXELION_HARDENING_UNFORTIFY -U_FORTIFY_SOURCE)
    endif()
    list(JOIN compile " " compile_text)
    list(JOIN fortify " " fortify_text)
    list(JOIN link " " link_text)
    message(STATUS "Hardening from ${PIXELION_HARDENING_SOURCE}: ${compile_text}; "
                   "optimised only: ${fortify_text}; linking: ${link_text}")
    add_compile_options(${compile} "$<$<NOT:$<CONFIG:Debug>>:${fortify}>")
    if("-pie" IN_LIST link)
        list(REMOVE_ITEM link -pie)
        add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>")
    endif()
    add_link_options(${link})
    foreach(temporary compile fortify link known_features added flags_on flags_off maint out rc
            x86_64 arm64 compile_text fortify_text link_text)
        unset(${temporary})
    endforeach()
endif()

# What the package test checks the packaged program against (scripts/test-package.sh).
set(hardening_summary "source=${PIXELION_HARDENING_SOURCE}\n")
string(APPEND hardening_summary "compile=${PIXELION_HARDENING_COMPILE}\n")
string(APPEND hardening_summary "fortify=${PIXELION_HARDENING_FORTIFY}\n")
string(APPEND hardening_summary "link=${PIXELION_HARDENING_LINK}\n")
string(APPEND hardening_summary "cet_marked=${PIXELION_HARDENING_CET_MARKED}\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/hardening.txt CONTENT "${hardening_summary}")
unset(hardening_summary)
