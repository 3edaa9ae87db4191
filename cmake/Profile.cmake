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
