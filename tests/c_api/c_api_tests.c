/* The C interface from a C99 program, inside a private namespace against the test name server
 * (run_c_api.sh starts it): for every row of a table, each way of resolving gives the bytes and
 * the status that the txtwalk command gives, and the queries it sends; the budgets, the deadline,
 * a caller's lookup with a cache of its own, a lookup that asks to stop, re-entrant calls and NULL
 * arguments each have their cases. Every object handed out is freed, for LeakSanitizer.
 *
 * Usage: c_api_tests TXTWALK QUERY_LOG RESOLV_CONF */

#define _POSIX_C_SOURCE 200809L

#include <txtwalk/spf_c.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Capacity of one captured text. An output holds this many bytes inline, and check_row keeps four
   of them on the stack, so raising it raises stack use fourfold there. */
#define OUTPUT_SIZE 65536

static const char *txtwalk_command;
static const char *query_log;
static const char *resolv_conf;
/* Failed checks so far. CHECK adds to it and carries on, so one run reports every failed check it
   reaches, and main turns a non-zero count into exit status 1. */
static int failures;

/* The condition is evaluated once, so it may hold the very call under test; the message arguments
   are evaluated only on failure. The do-while makes it one statement, which lets check_row use it
   between an unbraced if and its else. The first argument after the condition must be a printf
   format. */
#define CHECK(condition, ...)                                                                      \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      fprintf(stderr, "FAIL %s:%d: %s: ", __FILE__, __LINE__, #condition);                         \
      fprintf(stderr, __VA_ARGS__);                                                                \
      fputc('\n', stderr);                                                                         \
      failures++;                                                                                  \
    }                                                                                              \
  } while (0)

/* ---- What the command and the log say ---- */

struct output {
  /* Not NUL-terminated: print it with "%.*s" and the length. */
  char bytes[OUTPUT_SIZE];
  size_t length;
  /* An exit status after run_command and render, but the number of names found after
     queries_since; same() compares it in both uses. */
  int status;
};

/* Adds bytes up to the buffer's end and drops the rest silently: with 65530 bytes held, an append
   of 10 copies 6. Length therefore stays within the buffer, and the subtraction cannot wrap. */
static void append(struct output *out, const char *bytes, size_t length) {
  if (length > sizeof out->bytes - out->length)
    length = sizeof out->bytes - out->length;
  memcpy(out->bytes + out->length, bytes, length);
  out->length += length;
}

/* txtwalk DOMAIN: its standard output and exit status (-1 when it did not exit). */
static void run_command(const char *domain, struct output *out) {
  int fds[2];
  pid_t child;
  int status = 0;
  char buffer[4096];
  ssize_t got;

  /* The status stays -1 unless the child exits by itself, so a child killed by a signal matches
     neither 0 nor 1 in check_row. */
  out->length = 0;
  out->status = -1;
  if (pipe(fds) != 0) {
    perror("pipe");
    exit(1);
  }
  child = fork();
  if (child < 0) {
    perror("fork");
    exit(1);
  }
  if (child == 0) {
    /* Standard output becomes the pipe's write end. Both original descriptors can then be closed,
       because the duplicate keeps the pipe open across execl. */
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(txtwalk_command, txtwalk_command, domain, (char *)NULL);
    /* Reached only when execl fails. _exit leaves the stdio buffers copied from the parent
       unflushed, so nothing is printed twice, and 127 is a status that check_row rejects. */
    _exit(127);
  }
  /* The parent's own write end has to go before the loop: while it is open the pipe still has a
     writer, and read would wait instead of returning 0 at the end. */
  close(fds[1]);
  /* The pipe is drained before waitpid, since a child with more output than the pipe holds would
     block in write while the parent waited for it to exit. */
  while ((got = read(fds[0], buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      break;
    append(out, buffer, (size_t)got);
  }
  close(fds[0]);
  /* The empty body is the whole point: wait again when a signal interrupted the wait. */
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    out->status = WEXITSTATUS(status);
}

/* The query log's length in bytes: where the next call's queries start. */
static long log_end(void) {
  /* A log that cannot be opened counts as empty, so the offset 0 makes a later queries_since read
     from the beginning. */
  FILE *log = fopen(query_log, "r");
  long end;
  if (log == NULL)
    return 0;
  fseek(log, 0, SEEK_END);
  end = ftell(log);
  fclose(log);
  return end;
}

/* The names asked since `start`, one per line, from the log's "q=" fields. */
static void queries_since(long start, struct output *names) {
  FILE *log = fopen(query_log, "r");
  char line[2048];
  /* Set before the log is opened, so a missing log gives no names and a count of 0. */
  names->length = 0;
  names->status = 0;
  if (log == NULL)
    return;
  fseek(log, start, SEEK_SET);
  while (fgets(line, sizeof line, log) != NULL) {
    /* The leading space keeps a "q=" inside some other word from matching. In "x q=a.example y"
       the match is the space; three bytes on, the name runs to the next space or newline, giving
       "a.example". */
    const char *name = strstr(line, " q=");
    size_t length;
    if (name == NULL)
      continue;
    name += 3;
    length = strcspn(name, " \n");
    append(names, name, length);
    /* Each name gets its newline here, and distinct_lines relies on it to find where a line ends. */
    append(names, "\n", 1);
    names->status++;
  }
  fclose(log);
}

/* How many different lines `names` holds. */
static int distinct_lines(const struct output *names) {
  /* Counts a line only at its first appearance by comparing it with every line before it. For
     "a\nb\na\n" the lines start at 0, 2 and 4; the third equals the one at 0, so the result is 2. */
  int count = 0;
  size_t at = 0;
  while (at < names->length) {
    size_t end = at;
    size_t before = 0;
    int seen = 0;
    while (end < names->length && names->bytes[end] != '\n')
      end++;
    while (before < at && !seen) {
      size_t other = before;
      /* No bound is needed: this line starts before `at`, and the outer loop has already passed
         the newline that ends it. */
      while (names->bytes[other] != '\n')
        other++;
      /* Lengths are compared first, so memcmp reads no further than either line and a name that is
         a prefix of another does not count as equal. */
      seen = other - before == end - at &&
             memcmp(names->bytes + before, names->bytes + at, end - at) == 0;
      before = other + 1;
    }
    count += !seen;
    at = end + 1;
  }
  return count;
}

/* The outcome of a call as the command prints it: the list, one entry a line, with status 0, or
 * "Error: " and the line with status 1. The objects are freed. */
static void render(txtwalk_spf_status status, txtwalk_spf_list *list, txtwalk_spf_error *error,
                   struct output *out) {
  /* Takes over both objects: the caller's pointers are dangling afterwards, so anything wanted
     from the error, such as its kind, must be read before this call. */
  size_t i;
  size_t length;
  const char *text;
  out->length = 0;
  /* Stays -1 for a status other than OK or FAILED, such as ABORTED, which then cannot equal an
     outcome of 0 or 1 from the command. */
  out->status = -1;
  if (status == TXTWALK_SPF_OK) {
    CHECK(list != NULL && error == NULL, "OK hands out a list and no error");
    for (i = 0; i < txtwalk_spf_list_size(list); i++) {
      text = txtwalk_spf_list_item(list, i, &length);
      append(out, text, length);
      append(out, "\n", 1);
    }
    out->status = 0;
  } else if (status == TXTWALK_SPF_FAILED) {
    CHECK(list == NULL && error != NULL, "FAILED hands out an error and no list");
    text = txtwalk_spf_error_text(error, &length);
    append(out, "Error: ", 7);
    append(out, text, length);
    append(out, "\n", 1);
    CHECK(strlen(text) == length, "the line holds no NUL byte");
    out->status = 1;
  }
  /* Both are freed whatever the status was; at least one is normally NULL, which the free
     functions accept. */
  txtwalk_spf_list_free(list);
  txtwalk_spf_error_free(error);
}

/* The lengths are known to be equal before memcmp runs, so only bytes that were written are
   compared. */
static int same(const struct output *a, const struct output *b) {
  return a->length == b->length && a->status == b->status &&
         memcmp(a->bytes, b->bytes, a->length) == 0;
}

/* ---- A caller's lookup: a cache in front of the calling thread's resolver ---- */

#define CACHE_SIZE 128
/* The start of the library's line for a failed lookup. fill_entry uses it to tell such a failure
   from a name that merely has no record. */
static const char kLookupPrefix[] = "error looking up TXT records for ";

/* One remembered outcome. At most one of the two flags is set, and with neither the name has no
   record and is answered without texts. The text is a record or a failure line according to the
   flag, and is not NUL-terminated. */
struct cache_entry {
  char name[256];
  int has_record;
  int failed;
  char text[1024];
  size_t length;
};

/* Both the context of caller_lookup and the switches that steer it. Zeroed, it is a plain cache;
   each test sets only the fields it needs. The first `count` entries are in use. */
struct caller {
  struct cache_entry entries[CACHE_SIZE];
  size_t count;
  unsigned calls;
  unsigned abort_at; /* The call that returns non-zero; 0: none. */
  unsigned sleep_ms; /* How long each call takes. */
  const char *line;  /* A failure line of the caller's own to give instead. */
  txtwalk_spf_resolver *self;
  int reenter;   /* Calls `self` from inside, and records what it said. */
  int free_self; /* Frees `self` from inside. */
  int refused;   /* Re-entrant calls refused as they should be. */
};

/* Asks the calling thread's own resolver (the NULL argument) and stores one of three outcomes: a
   record, a failed lookup's own line, or no record. The resolver that is in the middle of calling
   caller_lookup is not touched, so this is not a re-entrant call. */
static void fill_entry(struct cache_entry *entry, const char *name) {
  txtwalk_spf_list *record = NULL;
  txtwalk_spf_error *error = NULL;
  const char *text;
  size_t length = 0;
  txtwalk_spf_status status = txtwalk_spf_get_spf_record(NULL, name, &record, &error);

  /* Zeroing first clears both flags and leaves the last byte of the name zero, which strncpy alone
     would not ensure for a long name. */
  memset(entry, 0, sizeof *entry);
  strncpy(entry->name, name, sizeof entry->name - 1);
  if (status == TXTWALK_SPF_OK) {
    text = txtwalk_spf_list_item(record, 0, &length);
    entry->has_record = 1;
  } else {
    size_t prefix = strlen(kLookupPrefix);
    text = txtwalk_spf_error_text(error, &length);
    /* The lookup's own line follows "error looking up TXT records for NAME: "; a name without a
     * record has no texts of that kind. */
    if (length > prefix + strlen(name) + 2 && strncmp(text, kLookupPrefix, prefix) == 0) {
      entry->failed = 1;
      /* Keeps only the lookup's own words, because the library puts the same prefix before them
         again when they are handed back. For broken.c.example the prefix is 33 bytes, the name 16
         and ": " 2, so 51 bytes are skipped. */
      text += prefix + strlen(name) + 2;
      length -= prefix + strlen(name) + 2;
    } else {
      length = 0;
    }
  }
  if (length > sizeof entry->text)
    length = sizeof entry->text;
  memcpy(entry->text, text, length);
  entry->length = length;
  txtwalk_spf_list_free(record);
  txtwalk_spf_error_free(error);
}

/* Tries three calls on the resolver that is busy with the outer call, and counts one refusal only
   if all three give INVALID. check_caller can therefore compare the count with the number of
   lookups. */
static void check_refused(struct caller *caller) {
  /* Each pointer starts as its own address, a non-NULL value that is never dereferenced, so
     finding NULL afterwards proves that the refused call wrote to it. */
  txtwalk_spf_list *list = (txtwalk_spf_list *)&list;
  txtwalk_spf_error *error = (txtwalk_spf_error *)&error;
  int refused = txtwalk_spf_get_all_spf_ips(caller->self, "top.c.example", "ipv4", &list, &error) ==
                    TXTWALK_SPF_INVALID &&
                list == NULL && error == NULL;
  refused = refused && txtwalk_spf_resolver_set_deadline(caller->self, 5) == TXTWALK_SPF_INVALID;
  refused = refused && txtwalk_spf_resolver_set_budget(caller->self, TXTWALK_SPF_BUDGET_LOOKUPS,
                                                       5) == TXTWALK_SPF_INVALID;
  caller->refused += refused;
}

/* The switches are tried in a fixed order: stop, sleep, re-enter, free, own failure line, and last
   the cache. Returning non-zero stops the whole operation; returning 0 hands over what the answer
   holds, which may be nothing. */
static int caller_lookup(void *context, const char *name, size_t name_length,
                         txtwalk_spf_answer *answer) {
  struct caller *caller = context;
  struct cache_entry *entry = NULL;
  size_t i;

  /* Counted before the comparison below, so numbering starts at 1: abort_at 2 stops the second
     lookup, and 0 matches none. */
  caller->calls++;
  CHECK(strlen(name) == name_length, "the name's length");
  if (caller->abort_at == caller->calls)
    return 1;
  if (caller->sleep_ms > 0) {
    struct timespec pause;
    /* Split because tv_nsec must stay below one thousand million: 100 ms becomes 0 seconds and
       100000000 nanoseconds. */
    pause.tv_sec = caller->sleep_ms / 1000;
    pause.tv_nsec = (long)(caller->sleep_ms % 1000) * 1000000L;
    nanosleep(&pause, NULL);
  }
  if (caller->reenter)
    check_refused(caller);
  if (caller->free_self) {
    txtwalk_spf_resolver_free(caller->self);
    /* Cleared at once, since the same operation goes on to look up more names and must not free
       the resolver a second time. */
    caller->free_self = 0;
  }
  if (caller->line != NULL) {
    /* A text goes in before the failure on purpose: check_caller expects only the failure line, so
       the failure has to win over texts already added. */
    CHECK(txtwalk_spf_answer_add_text(answer, "v=spf1", 6) == TXTWALK_SPF_OK, "a text");
    CHECK(txtwalk_spf_answer_add_text(answer, NULL, 0) == TXTWALK_SPF_INVALID &&
              txtwalk_spf_answer_fail(answer, NULL, 0) == TXTWALK_SPF_INVALID,
          "no text, no line");
    CHECK(txtwalk_spf_answer_fail(answer, caller->line, strlen(caller->line)) == TXTWALK_SPF_OK,
          "the failure");
    CHECK(txtwalk_spf_answer_add_text(answer, "v=spf1", 6) == TXTWALK_SPF_INVALID,
          "no text after the failure");
    return 0;
  }
  for (i = 0; i < caller->count && entry == NULL; i++)
    if (strcmp(caller->entries[i].name, name) == 0)
      entry = &caller->entries[i];
  if (entry == NULL) {
    /* A full cache ends the operation as an abort instead of writing past the array, so a table
       row that needs more than 128 names would show up as a failed check. */
    if (caller->count == CACHE_SIZE)
      return 1;
    entry = &caller->entries[caller->count++];
    fill_entry(entry, name);
  }
  /* A refused handover becomes a non-zero return, so a problem in giving the answer stops the
     operation and cannot pass for a name without texts. */
  if (entry->failed)
    return txtwalk_spf_answer_fail(answer, entry->text, entry->length) != TXTWALK_SPF_OK;
  if (entry->has_record)
    return txtwalk_spf_answer_add_text(answer, entry->text, entry->length) != TXTWALK_SPF_OK;
  return 0;
}

/* The resolver keeps the address of `caller` as its context, so the struct must outlive it.
   Everything is zeroed here, cache included, so a test must set its switches after this call. */
static txtwalk_spf_resolver *caller_resolver(struct caller *caller) {
  txtwalk_spf_resolver *resolver = NULL;
  memset(caller, 0, sizeof *caller);
  CHECK(txtwalk_spf_resolver_new_lookup(caller_lookup, caller, &resolver) == TXTWALK_SPF_OK,
        "a resolver over the caller's lookup");
  caller->self = resolver;
  return resolver;
}

/* ---- The table: each way of resolving against the command ---- */

enum way { HOST_RESOLVER, THREAD_RESOLVER, CALLER_CACHE };
/* Indexed by enum way, so the order must follow the enumerators. */
static const char *const kWayNames[] = {"resolver over the settings file", "thread's own resolver",
                                        "caller's cache"};

/* Holds no expected text: the command's own output is the expectation, and only the failure kind,
   which the command does not print, is given here. */
struct row {
  const char *name;
  const char *domain;
  txtwalk_spf_failure_kind kind; /* 0: the expansion succeeds. */
};

/* The domains must exist on the test name server in the shape the comments describe. Each row runs
   once for every way of resolving, so a new row needs no further code. */
static const struct row kRows[] = {
    /* Success: a redirect, a policy reached along two paths, a text before the policy. */
    {"expansion", "top.c.example", 0},
    {"one policy", "leaf.c.example", 0},
    /* No policy: no "v=spf1" text, no such name (a server said so). */
    {"no record", "text.c.example", TXTWALK_SPF_NO_POLICY},
    {"no such name", "nosuch.c.example", TXTWALK_SPF_NO_POLICY},
    /* Try later: the server failed. */
    {"server failure", "broken.c.example", TXTWALK_SPF_TRY_LATER},
    /* Permanent: a loop, a chain past the depth limit (the real constant), a name refused. */
    {"loop", "loop.c.example", TXTWALK_SPF_PERMANENT},
    {"too deep", "deep0.c.example", TXTWALK_SPF_PERMANENT},
    {"name refused", "", TXTWALK_SPF_PERMANENT},
};

/* Runs the command first and records its output and its queries, then makes the same expansion
   through the library and compares both. The caller struct sits in this frame, so the resolver is
   freed before the function returns. */
static void check_row(const struct row *row, enum way way) {
  struct output expected;
  struct output got;
  struct output sent;
  struct output asked;
  txtwalk_spf_resolver *resolver = NULL;
  struct caller caller;
  txtwalk_spf_list *list = NULL;
  txtwalk_spf_error *error = NULL;
  txtwalk_spf_status status;
  long start = log_end();

  run_command(row->domain, &expected);
  queries_since(start, &sent);
  CHECK(expected.status == (row->kind == 0 ? 0 : 1), "%s: the command's status %d", row->name,
        expected.status);

  /* THREAD_RESOLVER takes neither branch: its resolver stays NULL, which selects the thread's own. */
  if (way == HOST_RESOLVER)
    CHECK(txtwalk_spf_resolver_new(resolv_conf, "", &resolver) == TXTWALK_SPF_OK, "a resolver");
  else if (way == CALLER_CACHE)
    resolver = caller_resolver(&caller);
  /* Taken again so that the command's queries are not counted as the library's. */
  start = log_end();
  status = txtwalk_spf_get_all_spf_ips(resolver, row->domain, "ipv4", &list, &error);
  /* The kind has to be read here, because render frees the error. */
  if (status == TXTWALK_SPF_FAILED)
    CHECK(txtwalk_spf_error_kind(error) == row->kind, "%s, %s: kind %d, not %d", row->name,
          kWayNames[way], (int)txtwalk_spf_error_kind(error), (int)row->kind);
  render(status, list, error, &got);
  queries_since(start, &asked);
  CHECK(same(&expected, &got), "%s, %s: status %d and\n%.*s\nnot the command's status %d and\n%.*s",
        row->name, kWayNames[way], got.status, (int)got.length, got.bytes, expected.status,
        (int)expected.length, expected.bytes);
  /* If the command asked for a, b and b, the cache must have asked for two names, both different.
     The two other ways have no cache, so they must send the command's queries in the same order
     and number. */
  if (way == CALLER_CACHE) {
    /* Each name once, however often the expansion visits it. */
    CHECK(asked.status == distinct_lines(&sent) && distinct_lines(&asked) == asked.status,
          "%s: %d queries, %d names, for %d names", row->name, asked.status, distinct_lines(&asked),
          distinct_lines(&sent));
  } else {
    CHECK(same(&sent, &asked), "%s, %s: asked\n%.*snot\n%.*s", row->name, kWayNames[way],
          (int)asked.length, asked.bytes, (int)sent.length, sent.bytes);
  }
  txtwalk_spf_resolver_free(resolver);
}

/* ---- The budgets and the deadline, which the command does not set ---- */

struct limited {
  /* One budget set low, and the exact failure line it must produce, without the "Error: " that
     render adds. */
  const char *name;
  const char *domain;
  txtwalk_spf_budget budget;
  size_t limit;
  const char *line;
};

/* Every limit is one that the policy of top.c.example exceeds, and the line names the domain where
   that happened: with 2 addresses allowed, the expansion fails at red.c.example. */
static const struct limited kLimited[] = {
    {"depth", "top.c.example", TXTWALK_SPF_BUDGET_DEPTH, 1,
     "SPF reference chain too deep at leaf.c.example"},
    {"lookups", "top.c.example", TXTWALK_SPF_BUDGET_LOOKUPS, 1,
     "SPF expansion exceeds 1 lookups at top.c.example"},
    {"addresses", "top.c.example", TXTWALK_SPF_BUDGET_ADDRESSES, 2,
     "SPF expansion exceeds 2 addresses at red.c.example"},
    {"address bytes", "top.c.example", TXTWALK_SPF_BUDGET_ADDRESS_BYTES, 20,
     "SPF expansion exceeds 20 bytes of addresses at mid.c.example"},
};

/* Checks a failure's kind and its exact line, and frees list and error through render, so callers
   must not free them again. */
static void expect_line(txtwalk_spf_status status, txtwalk_spf_list *list, txtwalk_spf_error *error,
                        const char *name, const char *line, txtwalk_spf_failure_kind kind) {
  struct output got;
  size_t length = strlen(line);
  CHECK(status == TXTWALK_SPF_FAILED && txtwalk_spf_error_kind(error) == kind,
        "%s: status %d, kind %d", name, (int)status, (int)txtwalk_spf_error_kind(error));
  render(status, list, error, &got);
  /* The 8 extra bytes are "Error: " (7) and the final newline. "no SPF record found for
     text.c.example" has 38 bytes, so 46 are expected, and the line itself starts at offset 7. */
  CHECK(got.length == length + 8 && memcmp(got.bytes + 7, line, length) == 0,
        "%s: '%.*s', not '%s'", name, (int)got.length, got.bytes, line);
}

static void check_limits(void) {
  size_t i;
  txtwalk_spf_resolver *resolver = NULL;
  txtwalk_spf_list *list = NULL;
  txtwalk_spf_error *error = NULL;
  txtwalk_spf_status status;
  struct caller caller;
  struct output got;
  size_t length;

  for (i = 0; i < sizeof kLimited / sizeof kLimited[0]; i++) {
    const struct limited *row = &kLimited[i];
    /* A new resolver for each row, so that a budget set for one row cannot limit the next. */
    CHECK(txtwalk_spf_resolver_new(resolv_conf, NULL, &resolver) == TXTWALK_SPF_OK, "resolver");
    CHECK(txtwalk_spf_resolver_set_budget(resolver, row->budget, row->limit) == TXTWALK_SPF_OK,
          "%s: the budget", row->name);
    status = txtwalk_spf_get_all_spf_ips(resolver, row->domain, "ipv4", &list, &error);
    expect_line(status, list, error, row->name, row->line, TXTWALK_SPF_PERMANENT);
    txtwalk_spf_resolver_free(resolver);
  }

  /* The deadline over the host's lookup: a reply three seconds late is not waited for. A
   * deadline of 0 takes it away again. */
  CHECK(txtwalk_spf_resolver_new(resolv_conf, "", &resolver) == TXTWALK_SPF_OK, "resolver");
  CHECK(txtwalk_spf_resolver_set_deadline(resolver, 0) == TXTWALK_SPF_OK, "no deadline");
  CHECK(txtwalk_spf_resolver_set_deadline(resolver, 300) == TXTWALK_SPF_OK, "a deadline");
  status = txtwalk_spf_get_all_spf_ips(resolver, "slow.c.example", "ipv4", &list, &error);
  expect_line(status, list, error, "deadline",
              "SPF expansion exceeds its deadline of 300 ms at slow.c.example",
              TXTWALK_SPF_TRY_LATER);
  CHECK(txtwalk_spf_resolver_set_deadline(resolver, 0) == TXTWALK_SPF_OK, "no deadline");
  /* The same resolver again, which also shows that an operation ended by its deadline leaves it
     usable. */
  status = txtwalk_spf_get_all_spf_ips(resolver, "leaf.c.example", "ipv4", &list, &error);
  render(status, list, error, &got);
  /* 12 bytes are one address of 11 characters and its newline. */
  CHECK(got.status == 0 && got.length == 12, "no deadline: %.*s", (int)got.length, got.bytes);
  /* The cast gives the largest unsigned long. A deadline computed as the current time plus this
     many milliseconds could overflow and seem already passed, so the expansion below must still
     succeed. */
  CHECK(txtwalk_spf_resolver_set_deadline(resolver, (unsigned long)-1) == TXTWALK_SPF_OK,
        "the longest deadline");
  status = txtwalk_spf_get_all_spf_ips(resolver, "leaf.c.example", "ipv4", &list, &error);
  CHECK(status == TXTWALK_SPF_OK, "the longest deadline: status %d", (int)status);
  render(status, list, error, &got);
  txtwalk_spf_resolver_free(resolver);

  /* Over a caller's lookup, which is not interrupted: each call takes 100 ms, and the deadline
   * is found passed at the latest before the third. */
  resolver = caller_resolver(&caller);
  caller.sleep_ms = 100;
  CHECK(txtwalk_spf_resolver_set_deadline(resolver, 150) == TXTWALK_SPF_OK, "a deadline");
  status = txtwalk_spf_get_all_spf_ips(resolver, "top.c.example", "ipv4", &list, &error);
  /* After the first lookup about 100 ms have gone, under the limit of 150; after the second at
     least 200, so a third must not start. A slow machine may stop earlier, hence "at most". */
  CHECK(status == TXTWALK_SPF_FAILED && caller.calls <= 2, "status %d after %u calls", (int)status,
        caller.calls);
  /* Only the start of the line is compared, because the name at its end depends on how many
     lookups fitted in the time. */
  length = strlen("SPF expansion exceeds its deadline of 150 ms at ");
  CHECK(error != NULL &&
            strncmp(txtwalk_spf_error_text(error, NULL),
                    "SPF expansion exceeds its deadline of 150 ms at ", length) == 0 &&
            txtwalk_spf_error_kind(error) == TXTWALK_SPF_TRY_LATER,
        "the caller's deadline: %s", txtwalk_spf_error_text(error, NULL));
  render(status, list, error, &got);
  txtwalk_spf_resolver_free(resolver);
}

/* ---- A caller's lookup: its own line, a stop, calls back into the same resolver ---- */

static void check_caller(void) {
  /* One resolver serves all four cases in turn, so each case resets the switches of the one
     before. The case that frees the resolver must stay last. */
  struct caller caller;
  txtwalk_spf_resolver *resolver;
  txtwalk_spf_list *list = NULL;
  txtwalk_spf_error *error = NULL;
  txtwalk_spf_status status;
  struct output expected;
  struct output got;

  /* A failure line of the caller's own: of no kind the library knows. */
  resolver = caller_resolver(&caller);
  caller.line = "the cache is cold";
  status = txtwalk_spf_get_all_spf_ips(resolver, "top.c.example", "ipv4", &list, &error);
  expect_line(status, list, error, "caller's line",
              "error looking up TXT records for top.c.example: the cache is cold",
              TXTWALK_SPF_UNKNOWN);

  /* A stop at the second call ends the call with nothing handed out; the next call is whole. */
  caller.line = NULL;
  /* The count restarts so that abort_at refers to the lookups of the next operation alone. */
  caller.calls = 0;
  caller.abort_at = 2;
  caller.count = 0;
  /* Set to non-NULL values, so the NULLs checked below must have been written by the stopped call. */
  list = (txtwalk_spf_list *)&list;
  error = (txtwalk_spf_error *)&error;
  status = txtwalk_spf_get_all_spf_ips(resolver, "top.c.example", "ipv4", &list, &error);
  CHECK(status == TXTWALK_SPF_ABORTED && list == NULL && error == NULL && caller.calls == 2,
        "aborted: status %d after %u calls", (int)status, caller.calls);
  /* The cache is kept: top.c.example was stored before the stop, so this run mixes a remembered
     answer with new ones and must still match the command. */
  caller.abort_at = 0;
  run_command("top.c.example", &expected);
  status = txtwalk_spf_get_all_spf_ips(resolver, "top.c.example", "ipv4", &list, &error);
  render(status, list, error, &got);
  CHECK(same(&expected, &got), "after the stop: %.*s", (int)got.length, got.bytes);

  /* Calls back into the same resolver are refused, at every lookup; the outer call goes on. */
  caller.calls = 0;
  caller.reenter = 1;
  status = txtwalk_spf_get_all_spf_ips(resolver, "top.c.example", "ipv4", &list, &error);
  render(status, list, error, &got);
  /* The refusals have counted from zero since the resolver was made, and the calls since just
     above, so they must be equal. Requiring at least one call keeps 0 of 0 from passing. */
  CHECK(same(&expected, &got) && caller.refused == (int)caller.calls && caller.calls > 0,
        "re-entrant calls: %d of %u refused", caller.refused, caller.calls);

  /* Freed from inside its own lookup: the call ends first, then the resolver is freed. */
  caller.reenter = 0;
  /* Re-entry is switched off first, as check_refused would otherwise use the resolver after it was
     freed. Nothing after this operation may use or free the resolver, since the lookup has already
     given it up. */
  caller.free_self = 1;
  status = txtwalk_spf_get_all_spf_ips(resolver, "top.c.example", "ipv4", &list, &error);
  render(status, list, error, &got);
  CHECK(same(&expected, &got), "freed inside: %.*s", (int)got.length, got.bytes);
}

/* ---- The other operations and the accessors ---- */

static void check_operations(void) {
  txtwalk_spf_resolver *resolver = NULL;
  txtwalk_spf_list *list = NULL;
  txtwalk_spf_details *details = NULL;
  txtwalk_spf_error *error = NULL;
  const txtwalk_spf_list *values;
  const char *text;
  size_t length = 99;
  /* The embedded zero byte counts towards the size: 21 bytes stand before it and 5 after, so
     sizeof less the final terminator is 27. A string function would stop after 21. */
  static const char kNulRecord[] = "v=spf1 ip4:192.0.2.9 \0 -all";

  CHECK(txtwalk_spf_resolver_new(resolv_conf, "", &resolver) == TXTWALK_SPF_OK, "resolver");

  /* The record, with its NUL byte. */
  CHECK(txtwalk_spf_get_spf_record(resolver, "nul.c.example", &list, &error) == TXTWALK_SPF_OK,
        "the record");
  text = txtwalk_spf_list_item(list, 0, &length);
  /* The byte after the item must be zero although the length does not count it; the strcmp calls
     further down depend on that terminator. */
  CHECK(txtwalk_spf_list_size(list) == 1 && length == sizeof kNulRecord - 1 &&
            memcmp(text, kNulRecord, length) == 0 && text[length] == '\0',
        "the record is '%.*s'", (int)length, text);
  CHECK(txtwalk_spf_list_item(list, 1, &length) == NULL && length == 0, "past the end");
  /* The pointer must be the same as before: items are read in place from the list and not copied
     for each call, so they are not to be used once the list is freed. */
  CHECK(txtwalk_spf_list_item(list, 0, NULL) == text &&
            txtwalk_spf_list_item(list, 1, NULL) == NULL,
        "no length asked");
  txtwalk_spf_list_free(list);

  /* The details: the kinds in their keys' byte order, each with its values. */
  CHECK(txtwalk_spf_collect_spf_record_details(resolver, "leaf.c.example", &details, &error) ==
            TXTWALK_SPF_OK,
        "the details");
  CHECK(txtwalk_spf_details_size(details) == 3, "%u kinds",
        (unsigned)txtwalk_spf_details_size(details));
  /* The size is tested again so that a wrong count ends the condition before strcmp is given the
     NULL that an index past the end returns. */
  CHECK(txtwalk_spf_details_size(details) == 3 &&
            strcmp(txtwalk_spf_details_kind(details, 0), "a") == 0 &&
            strcmp(txtwalk_spf_details_kind(details, 1), "ipv4") == 0 &&
            strcmp(txtwalk_spf_details_kind(details, 2), "ipv6") == 0,
        "the kinds");
  /* Borrowed from the details: it is not freed on its own, and is not used after they are. */
  values = txtwalk_spf_details_values(details, 2);
  CHECK(values != NULL && txtwalk_spf_list_size(values) == 1 &&
            strcmp(txtwalk_spf_list_item(values, 0, NULL), "2001:db8::1") == 0,
        "the ipv6 values");
  CHECK(txtwalk_spf_details_kind(details, 3) == NULL &&
            txtwalk_spf_details_values(details, 3) == NULL,
        "past the end");
  txtwalk_spf_details_free(details);
  CHECK(txtwalk_spf_collect_spf_record_details(NULL, "red.c.example", &details, &error) ==
                TXTWALK_SPF_OK &&
            txtwalk_spf_details_size(details) == 1,
        "the details through the thread's own resolver");
  txtwalk_spf_details_free(details);
  /* `details` still holds the pointer freed just above, so the NULL check shows that a failed call
     overwrites it. */
  CHECK(txtwalk_spf_collect_spf_record_details(resolver, "text.c.example", &details, &error) ==
                TXTWALK_SPF_FAILED &&
            details == NULL,
        "no details");
  expect_line(TXTWALK_SPF_FAILED, NULL, error, "no details",
              "no SPF record found for text.c.example", TXTWALK_SPF_NO_POLICY);

  /* The items: every include reachable, repeats kept. */
  CHECK(txtwalk_spf_collect_all_items_recursively(resolver, "top.c.example", "includes", &list,
                                                  &error) == TXTWALK_SPF_OK,
        "the includes");
  /* leaf.c.example appears twice because it is reached by two includes; the walk reports
     references as met, not a set of names. */
  CHECK(txtwalk_spf_list_size(list) == 3 &&
            strcmp(txtwalk_spf_list_item(list, 0, NULL), "mid.c.example") == 0 &&
            strcmp(txtwalk_spf_list_item(list, 1, NULL), "leaf.c.example") == 0 &&
            strcmp(txtwalk_spf_list_item(list, 2, NULL), "leaf.c.example") == 0,
        "%u includes", (unsigned)txtwalk_spf_list_size(list));
  txtwalk_spf_list_free(list);
  CHECK(txtwalk_spf_collect_all_items_recursively(NULL, "loop.c.example", "includes", &list,
                                                  &error) == TXTWALK_SPF_FAILED,
        "a loop");
  expect_line(TXTWALK_SPF_FAILED, list, error, "a loop",
              "SPF reference loop detected at loop.c.example", TXTWALK_SPF_PERMANENT);
  CHECK(txtwalk_spf_get_spf_record(NULL, "nosuch.c.example", &list, &error) == TXTWALK_SPF_FAILED,
        "no such name");
  /* The kind can be recovered from the line alone, for callers that kept only the text. The error
     must stay alive until both reads are done. */
  CHECK(txtwalk_spf_failure_kind_of(txtwalk_spf_error_text(error, NULL),
                                    strlen(txtwalk_spf_error_text(error, NULL))) ==
            TXTWALK_SPF_NO_POLICY,
        "its kind, from the line");
  txtwalk_spf_error_free(error);
  txtwalk_spf_resolver_free(resolver);
}

/* ---- NULL and out-of-range arguments: INVALID, nothing done, out-parameters NULL ---- */

static void check_invalid(void) {
  /* Pointers that start as their own address are non-NULL but point to no real object, so a NULL
     afterwards must come from the call. They are set again wherever an earlier call has already
     cleared them. */
  txtwalk_spf_resolver *resolver = (txtwalk_spf_resolver *)&resolver;
  txtwalk_spf_resolver *usable = NULL;
  txtwalk_spf_list *list = (txtwalk_spf_list *)&list;
  txtwalk_spf_details *details = (txtwalk_spf_details *)&details;
  txtwalk_spf_error *error = (txtwalk_spf_error *)&error;
  size_t length = 99;

  CHECK(txtwalk_spf_resolver_new(NULL, "", &resolver) == TXTWALK_SPF_INVALID && resolver == NULL,
        "no path");
  CHECK(txtwalk_spf_resolver_new(resolv_conf, "", NULL) == TXTWALK_SPF_INVALID, "no out");
  resolver = (txtwalk_spf_resolver *)&resolver;
  CHECK(txtwalk_spf_resolver_new_lookup(NULL, NULL, &resolver) == TXTWALK_SPF_INVALID &&
            resolver == NULL,
        "no lookup");
  CHECK(txtwalk_spf_resolver_new_lookup(caller_lookup, NULL, NULL) == TXTWALK_SPF_INVALID,
        "no out");
  CHECK(txtwalk_spf_resolver_set_deadline(NULL, 1) == TXTWALK_SPF_INVALID, "deadline, no resolver");
  CHECK(txtwalk_spf_resolver_set_budget(NULL, TXTWALK_SPF_BUDGET_DEPTH, 1) == TXTWALK_SPF_INVALID,
        "budget, no resolver");
  CHECK(txtwalk_spf_resolver_new(resolv_conf, "", &usable) == TXTWALK_SPF_OK, "resolver");
  CHECK(txtwalk_spf_resolver_set_budget(usable, TXTWALK_SPF_BUDGET_DEPTH, 0) == TXTWALK_SPF_INVALID,
        "budget 0");
  /* Together with the rows above, this fixes the range: 0 is refused, 1 is accepted, and the
     default, 64 for the depth, is the most that can be set. The next check shows that the default
     itself is allowed. */
  CHECK(txtwalk_spf_resolver_set_budget(usable, TXTWALK_SPF_BUDGET_DEPTH, 65) ==
            TXTWALK_SPF_INVALID,
        "a depth past the default");
  CHECK(txtwalk_spf_resolver_set_budget(usable, TXTWALK_SPF_BUDGET_ADDRESS_BYTES, 33554432) ==
            TXTWALK_SPF_OK,
        "the default itself");
  CHECK(txtwalk_spf_resolver_set_budget(usable, (txtwalk_spf_budget)4, 1) == TXTWALK_SPF_INVALID &&
            txtwalk_spf_resolver_set_budget(usable, (txtwalk_spf_budget)-1, 1) ==
                TXTWALK_SPF_INVALID,
        "no such budget");
  CHECK(txtwalk_spf_answer_add_text(NULL, "x", 1) == TXTWALK_SPF_INVALID, "no answer");
  CHECK(txtwalk_spf_answer_fail(NULL, "x", 1) == TXTWALK_SPF_INVALID, "no answer");

  CHECK(txtwalk_spf_get_spf_record(usable, NULL, &list, &error) == TXTWALK_SPF_INVALID &&
            list == NULL && error == NULL,
        "record, no domain");
  CHECK(txtwalk_spf_get_spf_record(usable, "top.c.example", NULL, &error) == TXTWALK_SPF_INVALID &&
            error == NULL,
        "record, no out");
  list = (txtwalk_spf_list *)&list;
  CHECK(txtwalk_spf_get_spf_record(usable, "top.c.example", &list, NULL) == TXTWALK_SPF_INVALID &&
            list == NULL,
        "record, no error out");
  CHECK(txtwalk_spf_collect_spf_record_details(usable, NULL, &details, &error) ==
                TXTWALK_SPF_INVALID &&
            details == NULL,
        "details, no domain");
  CHECK(txtwalk_spf_collect_all_items_recursively(usable, "top.c.example", NULL, &list, &error) ==
                TXTWALK_SPF_INVALID &&
            list == NULL,
        "items, no kind");
  CHECK(txtwalk_spf_collect_all_items_recursively(NULL, NULL, "includes", &list, &error) ==
            TXTWALK_SPF_INVALID,
        "items, no domain");
  /* The NULL resolver is valid here and means the thread's own; it is the missing version that
     makes the call INVALID. */
  CHECK(txtwalk_spf_get_all_spf_ips(NULL, "top.c.example", NULL, &list, &error) ==
            TXTWALK_SPF_INVALID,
        "addresses, no version");
  CHECK(txtwalk_spf_get_all_spf_ips(usable, NULL, "ipv4", &list, &error) == TXTWALK_SPF_INVALID,
        "addresses, no domain");
  txtwalk_spf_resolver_free(usable);

  /* The readers treat NULL as an empty object, and still write 0 to the length. */
  CHECK(txtwalk_spf_list_size(NULL) == 0 && txtwalk_spf_list_item(NULL, 0, &length) == NULL &&
            length == 0,
        "no list");
  CHECK(txtwalk_spf_details_size(NULL) == 0 && txtwalk_spf_details_kind(NULL, 0) == NULL &&
            txtwalk_spf_details_values(NULL, 0) == NULL,
        "no details");
  /* Reset, because the list check above has left it at 0 and would hide an error_text that does
     not write it. */
  length = 99;
  CHECK(txtwalk_spf_error_text(NULL, &length) == NULL && length == 0 &&
            txtwalk_spf_error_text(NULL, NULL) == NULL &&
            txtwalk_spf_error_kind(NULL) == TXTWALK_SPF_UNKNOWN,
        "no error");
  CHECK(txtwalk_spf_failure_kind_of(NULL, 0) == TXTWALK_SPF_UNKNOWN, "no line");
  /* There is nothing to compare: the free functions pass if they return. render and check_row rely
     on this when they free without testing. */
  txtwalk_spf_resolver_free(NULL);
  txtwalk_spf_list_free(NULL);
  txtwalk_spf_details_free(NULL);
  txtwalk_spf_error_free(NULL);
}

/* ---- The version and the kinds' names ---- */

static void check_names(void) {
  int number = -1;
  /* One line for each kind, in the exact wording the library recognises. A lookup failure with
     unfamiliar words after the prefix must be "unknown" instead of being guessed. */
  static const struct {
    txtwalk_spf_failure_kind kind;
    const char *name;
    const char *line;
  } kKinds[] = {
      {TXTWALK_SPF_NO_POLICY, "no-policy", "no SPF record found for a.example"},
      {TXTWALK_SPF_TRY_LATER, "try-later", "out of memory"},
      {TXTWALK_SPF_PERMANENT, "permanent", "SPF reference loop detected at a.example"},
      {TXTWALK_SPF_UNKNOWN, "unknown", "error looking up TXT records for a.example: cold"},
  };
  size_t i;

  /* The operands must keep this order: the second call fills `number`, which the third then
     compares. */
  CHECK(strcmp(txtwalk_spf_version(NULL), TXTWALK_TEST_VERSION) == 0 &&
            strcmp(txtwalk_spf_version(&number), TXTWALK_TEST_VERSION) == 0 &&
            number == TXTWALK_TEST_VERSION_NUMBER,
        "version %s, %d", txtwalk_spf_version(NULL), number);
  for (i = 0; i < sizeof kKinds / sizeof kKinds[0]; i++) {
    CHECK(strcmp(txtwalk_spf_failure_kind_name(kKinds[i].kind), kKinds[i].name) == 0, "%s",
          kKinds[i].name);
    CHECK(txtwalk_spf_failure_kind_of(kKinds[i].line, strlen(kKinds[i].line)) == kKinds[i].kind,
          "the kind of '%s'", kKinds[i].line);
  }
  /* 0 has no name, which is what lets the row table use it to mean success. */
  CHECK(txtwalk_spf_failure_kind_name((txtwalk_spf_failure_kind)0) == NULL &&
            txtwalk_spf_failure_kind_name((txtwalk_spf_failure_kind)5) == NULL &&
            txtwalk_spf_failure_kind_name((txtwalk_spf_failure_kind)1000) == NULL,
        "no such kind");
}

/* Exit status 2 is a usage error, 1 means that checks failed and 0 that all passed. */
int main(int argc, char **argv) {
  size_t i;
  int way;
  if (argc != 4) {
    fprintf(stderr, "usage: c_api_tests TXTWALK QUERY_LOG RESOLV_CONF\n");
    return 2;
  }
  /* Set before any check runs, since the helpers read these without testing them. */
  txtwalk_command = argv[1];
  query_log = argv[2];
  resolv_conf = argv[3];

  /* Eight rows in three ways make 24 comparisons, each running the command afresh. CALLER_CACHE
     must remain the last enumerator, or a new way would be skipped. */
  for (i = 0; i < sizeof kRows / sizeof kRows[0]; i++)
    for (way = HOST_RESOLVER; way <= CALLER_CACHE; way++)
      check_row(&kRows[i], (enum way)way);
  check_limits();
  check_caller();
  check_operations();
  check_invalid();
  check_names();
  if (failures > 0) {
    fprintf(stderr, "c_api: %d failure(s)\n", failures);
    return 1;
  }
  printf("c_api: %u rows in 3 ways each, the budgets, the deadline, a caller's lookup, the "
         "accessors and NULL arguments: as the command\n",
         (unsigned)(sizeof kRows / sizeof kRows[0]));
  return 0;
}
