/* Names every function that the installed C header declares, as face_program.cpp does for the
 * C++ headers, built as C99. check_face.sh compares the names it refers to with the header's. */

#include <spf/version.h>
#include <txtwalk/spf_c.h>

#include <stdio.h>
#include <string.h>

typedef void (*any_function)(void);

int main(void) {
  /* Each address through a volatile table, so that no compiler drops the reference. */
  any_function volatile names[] = {
      (any_function)txtwalk_spf_version,
      (any_function)txtwalk_spf_resolver_new,
      (any_function)txtwalk_spf_resolver_new_lookup,
      (any_function)txtwalk_spf_resolver_free,
      (any_function)txtwalk_spf_resolver_set_deadline,
      (any_function)txtwalk_spf_resolver_set_budget,
      (any_function)txtwalk_spf_answer_add_text,
      (any_function)txtwalk_spf_answer_fail,
      (any_function)txtwalk_spf_get_spf_record,
      (any_function)txtwalk_spf_collect_spf_record_details,
      (any_function)txtwalk_spf_collect_all_items_recursively,
      (any_function)txtwalk_spf_get_all_spf_ips,
      (any_function)txtwalk_spf_list_size,
      (any_function)txtwalk_spf_list_item,
      (any_function)txtwalk_spf_list_free,
      (any_function)txtwalk_spf_details_size,
      (any_function)txtwalk_spf_details_kind,
      (any_function)txtwalk_spf_details_values,
      (any_function)txtwalk_spf_details_free,
      (any_function)txtwalk_spf_error_text,
      (any_function)txtwalk_spf_error_kind,
      (any_function)txtwalk_spf_error_free,
      (any_function)txtwalk_spf_failure_kind_of,
      (any_function)txtwalk_spf_failure_kind_name,
  };
  int number = 0;
  const char *version = txtwalk_spf_version(&number);
  (void)names;
  if (strcmp(version, TXTWALK_VERSION_STRING) != 0) {
    printf("face: the C interface says %s, the headers %s\n", version, TXTWALK_VERSION_STRING);
    return 1;
  }
  printf("face: C interface %s\n", version);
  return 0;
}
