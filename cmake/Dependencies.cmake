# Every system library the project links, found once here so folders only name targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(pugixml REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0 gobject-2.0 gmodule-2.0)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo pangocairo pango pangoft2 fontconfig gdk-pixbuf-2.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
pkg_check_modules(WEBEXT REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
# Map tiles, in the map process only (it links libsoup 2, which cannot share a process with the web
# engine's libsoup 3).
pkg_check_modules(OSMGPSMAP REQUIRED IMPORTED_TARGET osmgpsmap-1.0 gtk+-3.0)
# The desktop's address book (and its vCard parser for the folder stand-in).
pkg_check_modules(EBOOK REQUIRED IMPORTED_TARGET libebook-1.2 libebook-contacts-1.2)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
# The 2D codes zbar does not read (Aztec, Data Matrix, PDF417).
pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)
# Camera frames, audio capture and playback through GStreamer; EXIF through libexif; the MP3 encoder
# of voice notes.
pkg_check_modules(GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0)
pkg_check_modules(LIBEXIF REQUIRED IMPORTED_TARGET libexif)
pkg_check_modules(LAME REQUIRED IMPORTED_TARGET lame)
# AMR narrow band of IM voice messages.
pkg_check_modules(AMRNB REQUIRED IMPORTED_TARGET opencore-amrnb)
# XMPP: the IM client kit and the app server's IM administration.
pkg_check_modules(STROPHE REQUIRED IMPORTED_TARGET libstrophe)

find_package(GTest REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The codings httplib unpacks, for the server tests' coded bodies.
pkg_check_modules(CODINGS REQUIRED IMPORTED_TARGET zlib libbrotlienc)
if(CHENGFAN_BENCH)
  find_package(benchmark REQUIRED)
endif()
