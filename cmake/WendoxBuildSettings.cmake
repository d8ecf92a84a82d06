# Build settings: fixed at build time and compiled in through a generated
# header. Nothing of this is read from the environment at run time.
set(WENDOX_VERSION "${PROJECT_VERSION}" CACHE STRING "Version this build reports and the updater compares against")
set(WENDOX_SERVICE_BASE_URL "https://localhost:8443" CACHE STRING "Base URL of the service API")
set(WENDOX_SERVICE_DOMAIN "localhost" CACHE STRING "Domain whose subdomains the HTTP scope allows")
set(WENDOX_SERVICE_CA_FILE "" CACHE FILEPATH "Extra CA certificate (PEM) the client trusts for the service; empty means the system store only")
set(WENDOX_UPDATE_ENDPOINT "" CACHE STRING "Update manifest URL; empty means the service base URL + /api/desktop-updates/latest.json")
set(WENDOX_UPDATE_PUBLIC_KEY "" CACHE STRING "Base64 minisign public key that update packages must be signed with")
set(WENDOX_ERROR_REPORT_KEY "" CACHE STRING "Key of the error-reporting endpoint; empty means reports stay in the local log")
set(WENDOX_REPLY_MAIL_HOST "" CACHE STRING "Host of the service's reply-mail addresses, scrubbed from error reports")
set(WENDOX_SUPPORT_EMAIL "support@wendox.example" CACHE STRING "Address the Help menu's \"Report a Bug\" writes to")
set(WENDOX_CAPTCHA_SITE_KEY "" CACHE STRING "Site key of the human-verification widget")
set(WENDOX_APP_IDENTIFIER "com.wendox.desktop" CACHE STRING "Reverse-domain application identifier")

if(WENDOX_UPDATE_ENDPOINT STREQUAL "")
  set(WENDOX_UPDATE_ENDPOINT_EFFECTIVE "${WENDOX_SERVICE_BASE_URL}/api/desktop-updates/latest.json")
else()
  set(WENDOX_UPDATE_ENDPOINT_EFFECTIVE "${WENDOX_UPDATE_ENDPOINT}")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/buildsettings.h.in
               ${CMAKE_BINARY_DIR}/generated/wendox/buildsettings.h @ONLY)
