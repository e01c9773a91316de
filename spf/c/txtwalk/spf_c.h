/* The txtwalk SPF library's C interface: one domain's SPF record and its terms, and the recursive
 * expansion of its redirect= and include: references into the full list of address terms, for C
 * and for every language that calls C (Python's ctypes, Go's cgo, Rust, Node).
 *
 * Every call returns a txtwalk_spf_status. A failed expansion is TXTWALK_SPF_FAILED with a
 * txtwalk_spf_error that holds the one failure line (as the txtwalk command prints it after
 * "Error: ") and its kind. No C++ exception crosses this interface. Each object the library hands
 * out is freed by the free function of its type; a NULL pointer passed to a free function is
 * ignored.
 *
 * Strings passed in (paths, domains, kinds) end with a NUL byte. Strings handed out carry their
 * length too, since a TXT text may hold any byte, NUL included; each also ends with a NUL byte.
 *
 * Thread safety: a NULL resolver stands for the calling thread's own resolver over the host's
 * settings (/etc/resolv.conf) and name, made at its first call and kept until the thread ends, so
 * calls with a NULL resolver may be made from any number of threads at once. A resolver made by
 * txtwalk_spf_resolver_new or txtwalk_spf_resolver_new_lookup is for one thread at a time; distinct
 * resolvers share nothing and may be used at the same time, one thread each. Lists, details and
 * errors are plain values: once handed out, any thread may read them, and free them once. */

#ifndef TXTWALK_SPF_C_H
#define TXTWALK_SPF_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TXTWALK_SPF_C_API __attribute__((visibility("default")))
#else
#define TXTWALK_SPF_C_API
#endif

/* What a call did. */
typedef enum txtwalk_spf_status {
  TXTWALK_SPF_OK = 0,        /* The result was handed out. */
  TXTWALK_SPF_FAILED = 1,    /* The operation failed: *error holds its line and kind. */
  TXTWALK_SPF_INVALID = 2,   /* An argument was NULL or out of range; nothing was done. */
  TXTWALK_SPF_NO_MEMORY = 3, /* A resolver could not be made for want of memory. */
  TXTWALK_SPF_ABORTED = 4    /* The caller's lookup asked to stop (it returned non-zero). */
} txtwalk_spf_status;

/* What kind of failure a line is: whether it is worth trying the domain again later. */
typedef enum txtwalk_spf_failure_kind {
  TXTWALK_SPF_NO_POLICY = 1, /* No SPF policy at that name: no such name, no "v=spf1" text. */
  TXTWALK_SPF_TRY_LATER = 2, /* A server, the way to it, the memory or the deadline failed. */
  TXTWALK_SPF_PERMANENT = 3, /* The records or the settings: a loop, a chain too deep, a
                                budget, a name refused; the same line comes back until they
                                change. */
  TXTWALK_SPF_UNKNOWN = 4    /* A line the library did not word: a caller's own lookup's. */
} txtwalk_spf_failure_kind;

/* The limit and the budgets of one call, as txtwalk_spf_resolver_set_budget names them. */
typedef enum txtwalk_spf_budget {
  TXTWALK_SPF_BUDGET_DEPTH = 0,        /* Levels of references below the domain: 64. */
  TXTWALK_SPF_BUDGET_LOOKUPS = 1,      /* Records looked up: 100000. */
  TXTWALK_SPF_BUDGET_ADDRESSES = 2,    /* Address terms collected: 1000000. */
  TXTWALK_SPF_BUDGET_ADDRESS_BYTES = 3 /* Bytes of those terms' text: 33554432 (32 MiB). */
} txtwalk_spf_budget;

typedef struct txtwalk_spf_resolver txtwalk_spf_resolver;
typedef struct txtwalk_spf_list txtwalk_spf_list;
typedef struct txtwalk_spf_details txtwalk_spf_details;
typedef struct txtwalk_spf_error txtwalk_spf_error;
typedef struct txtwalk_spf_answer txtwalk_spf_answer;

/* The library's version, "MAJOR.MINOR.PATCH", as the headers of the build said; with `number`
 * not NULL, also MAJOR << 16 | MINOR << 8 | PATCH there. */
TXTWALK_SPF_C_API const char *txtwalk_spf_version(int *number);

/* ---- Resolvers ---- */

/* A resolver over real sockets, with the settings of the resolv.conf file at `resolv_conf_path`
 * (read again when it changes; a file that cannot be read gives the defaults) and `host_name` for
 * the search list: NULL for the host's own name, "" for none. INVALID when a pointer is NULL,
 * NO_MEMORY when memory ran out; *resolver is then NULL. */
TXTWALK_SPF_C_API txtwalk_spf_status txtwalk_spf_resolver_new(const char *resolv_conf_path,
                                                              const char *host_name,
                                                              txtwalk_spf_resolver **resolver);

/* The caller's own TXT lookup of `name` (`name_length` bytes, NUL-terminated too). It gives the
 * name's TXT texts in answer order with txtwalk_spf_answer_add_text, or its failure line with
 * txtwalk_spf_answer_fail, and returns 0. Non-zero ends the whole call at once with ABORTED, as
 * for an exception of the caller's language; the answer is then dropped. `answer` is valid only
 * during the callback. The callback may not call the resolver that called it (INVALID). */
typedef int (*txtwalk_spf_lookup_fn)(void *context, const char *name, size_t name_length,
                                     txtwalk_spf_answer *answer);

/* A resolver over the caller's lookup; `context` is passed to each of its calls as it is. A
 * failure line that it gives becomes "error looking up TXT records for DOMAIN: " followed by the
 * line. INVALID when `lookup` or `resolver` is NULL. */
TXTWALK_SPF_C_API txtwalk_spf_status txtwalk_spf_resolver_new_lookup(
    txtwalk_spf_lookup_fn lookup, void *context, txtwalk_spf_resolver **resolver);

/* Frees `resolver` (NULL is ignored). From inside its own lookup callback, it is freed once the
 * call under way has ended. */
TXTWALK_SPF_C_API void txtwalk_spf_resolver_free(txtwalk_spf_resolver *resolver);

/* The deadline of each later call of `resolver`, in milliseconds from the call's start; 0 for
 * none (the default). No try waits past it; a call that reaches it fails with
 * "SPF expansion exceeds its deadline of N ms at DOMAIN", of kind TRY_LATER. A caller's lookup is
 * not interrupted: the deadline is checked before each of its calls and after it. */
TXTWALK_SPF_C_API txtwalk_spf_status
txtwalk_spf_resolver_set_deadline(txtwalk_spf_resolver *resolver, unsigned long milliseconds);

/* One budget of each later call of `resolver`: from 1 up to the default, which is also the
 * greatest (INVALID otherwise). */
TXTWALK_SPF_C_API txtwalk_spf_status txtwalk_spf_resolver_set_budget(txtwalk_spf_resolver *resolver,
                                                                     txtwalk_spf_budget budget,
                                                                     size_t limit);

/* Inside a lookup callback only: one TXT text of the name, `length` bytes of any value. */
TXTWALK_SPF_C_API txtwalk_spf_status txtwalk_spf_answer_add_text(txtwalk_spf_answer *answer,
                                                                 const char *text, size_t length);
/* Inside a lookup callback only: the lookup failed, for the reason `line` gives (one line, as
 * "lookup DOMAIN on SERVER: REASON"); texts added before are dropped. */
TXTWALK_SPF_C_API txtwalk_spf_status txtwalk_spf_answer_fail(txtwalk_spf_answer *answer,
                                                             const char *line, size_t length);

/* ---- The four operations ----
 * Each takes a resolver (NULL: the calling thread's own over the host's settings), and on OK
 * hands out its result in the first out-parameter, on FAILED its error in `error`; every other
 * out-parameter is then NULL. INVALID when `domain`, `kind` or an out-parameter is NULL. */

/* The first TXT text of `domain` that starts with "v=spf1", as a list of that one text. */
TXTWALK_SPF_C_API txtwalk_spf_status txtwalk_spf_get_spf_record(txtwalk_spf_resolver *resolver,
                                                                const char *domain,
                                                                txtwalk_spf_list **record,
                                                                txtwalk_spf_error **error);

/* The terms of the domain's SPF record by kind. */
TXTWALK_SPF_C_API txtwalk_spf_status
txtwalk_spf_collect_spf_record_details(txtwalk_spf_resolver *resolver, const char *domain,
                                       txtwalk_spf_details **details, txtwalk_spf_error **error);

/* The transitive list of `kind` values ("includes", "redirects", ...) reachable from `domain`. */
TXTWALK_SPF_C_API txtwalk_spf_status txtwalk_spf_collect_all_items_recursively(
    txtwalk_spf_resolver *resolver, const char *domain, const char *kind, txtwalk_spf_list **items,
    txtwalk_spf_error **error);

/* The `ip_version` terms ("ipv4", "ipv6") of `domain` and of every domain its redirects and
 * includes reach, in expansion order, repeats kept. */
TXTWALK_SPF_C_API txtwalk_spf_status txtwalk_spf_get_all_spf_ips(txtwalk_spf_resolver *resolver,
                                                                 const char *domain,
                                                                 const char *ip_version,
                                                                 txtwalk_spf_list **addresses,
                                                                 txtwalk_spf_error **error);

/* ---- Results ---- */

TXTWALK_SPF_C_API size_t txtwalk_spf_list_size(const txtwalk_spf_list *list);
/* Entry `index` (below the size; NULL otherwise), its length in *length when not NULL. */
TXTWALK_SPF_C_API const char *txtwalk_spf_list_item(const txtwalk_spf_list *list, size_t index,
                                                    size_t *length);
TXTWALK_SPF_C_API void txtwalk_spf_list_free(txtwalk_spf_list *list);

/* The kinds that matched, in the order of their keys' bytes; each has at least one value. */
TXTWALK_SPF_C_API size_t txtwalk_spf_details_size(const txtwalk_spf_details *details);
TXTWALK_SPF_C_API const char *txtwalk_spf_details_kind(const txtwalk_spf_details *details,
                                                       size_t index);
/* The values of kind `index`, owned by `details`. */
TXTWALK_SPF_C_API const txtwalk_spf_list *
txtwalk_spf_details_values(const txtwalk_spf_details *details, size_t index);
TXTWALK_SPF_C_API void txtwalk_spf_details_free(txtwalk_spf_details *details);

/* The failure line, without "Error: ", and its length in *length when not NULL. */
TXTWALK_SPF_C_API const char *txtwalk_spf_error_text(const txtwalk_spf_error *error,
                                                     size_t *length);
TXTWALK_SPF_C_API txtwalk_spf_failure_kind txtwalk_spf_error_kind(const txtwalk_spf_error *error);
TXTWALK_SPF_C_API void txtwalk_spf_error_free(txtwalk_spf_error *error);

/* The kind of any failure line (as txtwalk_spf_error_text gives it, or a line of the command
 * after its "Error: "), by the same table that words the library's lines. */
TXTWALK_SPF_C_API txtwalk_spf_failure_kind txtwalk_spf_failure_kind_of(const char *line,
                                                                       size_t length);
/* "no-policy", "try-later", "permanent" or "unknown"; NULL for another number. */
TXTWALK_SPF_C_API const char *txtwalk_spf_failure_kind_name(txtwalk_spf_failure_kind kind);

#ifdef __cplusplus
}
#endif

#endif /* TXTWALK_SPF_C_H */
