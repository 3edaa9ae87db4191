# What the version resources of landu.exe and of its installer say, and what
# the installer's Add/Remove Programs entry shows: one place for all three.
# The version is the project's (project() in CMakeLists.txt). Included by
# win32/CMakeLists.txt, which writes:
#   <build>/win32/generated/landu_version.h  for landu.rc (and the manifest's
#                                            assembly version)
#   <build>/installer/product.nsh            for installer/landu.nsi
#                                            (scripts/package.sh)
set(LANDU_PRODUCT_NAME "岚渡")
set(LANDU_COMPANY "LOXA")
set(LANDU_COPYRIGHT "Copyright © LOXA")
set(LANDU_CLIENT_DESCRIPTION "岚渡网桥客户端")
set(LANDU_SETUP_DESCRIPTION "岚渡安装程序")
set(LANDU_UNINSTALLER_DESCRIPTION "岚渡卸载程序")
