#ifndef ORVEL_CONVERT_CFF_STRINGS_H
#define ORVEL_CONVERT_CFF_STRINGS_H

#ifdef __cplusplus
extern "C" {
#endif

enum { ORVEL_CFF_STANDARD_STRINGS = 391 };

/* Names with a fixed string id in every CFF font, so they need no entry in
 * the font's own String INDEX. */
extern const char *const orvel_cff_standard_strings[ORVEL_CFF_STANDARD_STRINGS];

#ifdef __cplusplus
}
#endif

#endif
