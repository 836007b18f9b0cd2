/* Each shared constant has one value under all its names; included after
 * the headers by the translation units that include them. */
#ifndef ORVELLA_TESTS_CAPI_HEADER_NAMES_H
#define ORVELLA_TESTS_CAPI_HEADER_NAMES_H

/* A compile-time check that C89 and C++98 both take: an array of size -1
 * when the condition fails. */
#define ORVELLA_SAME(name, a, b) typedef char name[(a) == (b) ? 1 : -1]

ORVELLA_SAME(durability_cache, ORVELLA_DURABILITY_CACHE, ORVELLA_DURABLE_CACHE);
ORVELLA_SAME(durability_sync, ORVELLA_DURABILITY_SYNC, ORVELLA_DURABLE_SYNC);
ORVELLA_SAME(recover_check, ORVELLA_RECOVER_CHECK, ORVELLA_RECOVER_CHECK_ONLY);
ORVELLA_SAME(recover_sync, ORVELLA_RECOVER_SYNC, ORVELLA_RECOVER_FLUSH);
ORVELLA_SAME(recover_force, ORVELLA_RECOVER_FORCE, ORVELLA_RECOVER_FORCE_CUT);

/* The old names stay macros, for a host that tests them with #if. */
#if ORVELLA_DURABLE_CACHE != 0 || ORVELLA_DURABLE_SYNC != 1 || ORVELLA_RECOVER_CHECK_ONLY != 1 || \
    ORVELLA_RECOVER_FLUSH != 2 || ORVELLA_RECOVER_FORCE_CUT != 4
#error an earlier name changed its value
#endif

#endif
