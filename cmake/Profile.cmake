# Build-time defaults of the service profile. Every value is a setting: at
# start the client reads HKEY_LOCAL_MACHINE\SOFTWARE\LOXA and a value present
# there replaces the default below (see README, "Settings").
set(LANDU_AUTH_HOST   "auth.landu.invalid"   CACHE STRING "Authentication server host name (AuthHost)")
set(LANDU_BACKUP_HOST "backup.landu.invalid" CACHE STRING "Backup server host name (BackupHost)")
set(LANDU_WEB_HOST    "www.landu.invalid"    CACHE STRING "Web site host name (WebHost)")
# Built-in server list when the service sends none: Unicom side | Telecom side;
# the second address of both sides is the same server.
set(LANDU_BUILTIN_SERVERS "192.0.2.11,192.0.2.30|198.51.100.21,192.0.2.30"
    CACHE STRING "Built-in server list u1,u2|t1,t2 (BuiltinServers)")
# Built-in line table, line 1 first; lines 5 and 6 are shared by both sides.
set(LANDU_BUILTIN_LINES
    "192.0.2.41,192.0.2.42,192.0.2.43,192.0.2.44,192.0.2.55,192.0.2.56,192.0.2.47,192.0.2.48|198.51.100.41,198.51.100.42,198.51.100.43,198.51.100.44,192.0.2.55,192.0.2.56,198.51.100.47,198.51.100.48"
    CACHE STRING "Built-in line table u1..u8|t1..t8 (BuiltinLines)")
# Self-test sites: host=fallback address, four of them.
set(LANDU_TEST_SITES
    "www.baidu.com=192.0.2.101,www.qq.com=192.0.2.102,www.sina.com.cn=192.0.2.103,www.163.com=192.0.2.104"
    CACHE STRING "Self-test sites host=fallback,... (TestSites)")
# Account words handed to the dial (fixed lengths: 3, 2, 4, 4, 3, 8, 5 characters).
set(LANDU_PASSWORD_PREFIX        "lx#"      CACHE STRING "Member password prefix, 3 characters (PasswordPrefix)")
set(LANDU_GUEST_USER_PREFIX      "lx"       CACHE STRING "Guest user prefix, 2 characters (GuestUserPrefix)")
set(LANDU_GUEST_PASSWORD_PREFIX  "gst#"     CACHE STRING "Guest password prefix, 4 characters (GuestPasswordPrefix)")
set(LANDU_ENTRY_PLACEHOLDER      "loxa"     CACHE STRING "Phonebook placeholder before the dial, 4 characters (EntryPlaceholder)")
set(LANDU_SCRUB_PLACEHOLDER      "nul"      CACHE STRING "Phonebook placeholder once connected, 3 characters (ScrubPlaceholder)")
set(LANDU_FALLBACK_USER          "lxbackup" CACHE STRING "Fallback account user, 8 characters (FallbackUser)")
set(LANDU_FALLBACK_PASSWORD      "lx#bk"    CACHE STRING "Fallback account password, 5 characters (FallbackPassword)")
# The password box's initial text when no password is remembered (4 characters).
set(LANDU_PASSWORD_BOX_TEXT      "mima"     CACHE STRING "Password box initial text, 4 characters (PasswordBoxText)")

# Each default is checked now with the rules the client applies when it reads
# the value and the installer applies to an operator's profile file
# (installer/check_profile.py; one table of cases, core/state/tests/
# profile_cases.txt, tests both): the client quietly keeps its own default
# for a value it cannot use, so a host given as "https://auth.example/" or a
# prefix of the wrong length would otherwise build a client that contacts
# nothing or dials without the prefix. The configure fails, naming the value
# and the rule (the fallback password is never shown).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(_landu_profile_values "")
foreach(_landu_variable IN ITEMS
    LANDU_AUTH_HOST LANDU_BACKUP_HOST LANDU_WEB_HOST LANDU_BUILTIN_SERVERS LANDU_BUILTIN_LINES
    LANDU_TEST_SITES LANDU_PASSWORD_PREFIX LANDU_GUEST_USER_PREFIX LANDU_GUEST_PASSWORD_PREFIX
    LANDU_ENTRY_PLACEHOLDER LANDU_SCRUB_PLACEHOLDER LANDU_FALLBACK_USER LANDU_FALLBACK_PASSWORD
    LANDU_PASSWORD_BOX_TEXT)
  string(APPEND _landu_profile_values "${_landu_variable}\t${${_landu_variable}}\n")
endforeach()
# Through a file, not the command line: a value may hold ';', which CMake
# would split, and the fallback password belongs in no process list.
set(_landu_profile_file ${CMAKE_BINARY_DIR}/CMakeFiles/landu-profile-values.txt)
file(WRITE ${_landu_profile_file} "${_landu_profile_values}")
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/../installer/check_profile.py
          --cmake-values ${_landu_profile_file}
  RESULT_VARIABLE _landu_profile_result
  ERROR_VARIABLE _landu_profile_faults)
file(REMOVE ${_landu_profile_file})
if(NOT _landu_profile_result EQUAL 0)
  message(FATAL_ERROR "The service profile's build-time defaults hold values the client "
          "cannot use:\n${_landu_profile_faults}")
endif()
