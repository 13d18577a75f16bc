# The message catalogue: generates the AppLocalizations interface and one
# class per language from app/l10n/messages, checks every data file on the
# way (a failed check stops the build), and links ICU for plural rules and
# decimal patterns.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(ICU REQUIRED COMPONENTS uc i18n)

set(ORVEL_WEBSITE "orvel.app" CACHE STRING
  "Address of the product's website, as the tour names it (no scheme)")
set(ORVEL_PRIVACY_URL "https://orvel.app/privacy" CACHE STRING
  "Address of the privacy policy page, quoted by the message shown when it cannot be opened")

set(l10n_messages "${CMAKE_SOURCE_DIR}/app/l10n/messages")
set(l10n_generator "${CMAKE_SOURCE_DIR}/tools/l10n/gen_l10n.py")
set(l10n_out "${CMAKE_CURRENT_BINARY_DIR}/generated")
file(GLOB l10n_data CONFIGURE_DEPENDS "${l10n_messages}/*.json")

set(l10n_outputs "${l10n_out}/l10n/app_localizations.h")
foreach(code ar cs de en es fa fa_af fr hi it nl pl ps pt ro sv tr ur)
  list(APPEND l10n_outputs
    "${l10n_out}/l10n/app_localizations_${code}.h"
    "${l10n_out}/l10n/app_localizations_${code}.cpp")
endforeach()
# Every key's text with sample values, for the catalogue's tests only.
set(l10n_every_message "${l10n_out}/l10n/every_message.h" "${l10n_out}/l10n/every_message.cpp")

# The generator rewrites only outputs whose text changed; with the stamp as
# the rule's output, Ninja re-checks the others and rebuilds only what a data
# edit touched.
add_custom_command(
  OUTPUT "${l10n_out}/l10n.stamp"
  BYPRODUCTS ${l10n_outputs} ${l10n_every_message}
  COMMAND "${Python3_EXECUTABLE}" "${l10n_generator}"
    --messages "${l10n_messages}"
    --out "${l10n_out}"
    --value "WEBSITE=${ORVEL_WEBSITE}"
    --value "PRIVACY_URL=${ORVEL_PRIVACY_URL}"
    --stamp "${l10n_out}/l10n.stamp"
  DEPENDS "${l10n_generator}" ${l10n_data}
  COMMENT "Generating the message catalogue"
  VERBATIM)

# Each language class is one large body of its own: batched together they
# take longer than apart and leave one long step at the end of the build.
set_source_files_properties(${l10n_outputs} PROPERTIES GENERATED ON SKIP_AUTOMOC ON SKIP_AUTOUIC ON
  SKIP_UNITY_BUILD_INCLUSION ON)
target_sources(app_core PRIVATE ${l10n_outputs} "${l10n_out}/l10n.stamp")
target_include_directories(app_core PUBLIC "${l10n_out}")
target_link_libraries(app_core PRIVATE ICU::uc ICU::i18n)
