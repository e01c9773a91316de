/* The smallest C program on the installed library: the IPv4 terms of a domain's SPF policy, one
 * per line, or the "Error: " line, as the txtwalk command prints them.
 *
 * Build: CMakeLists.txt beside this file, or
 *   cc -std=c99 main.c $(pkg-config --cflags --libs txtwalk-spf) -o minimal_c
 * (against the static library, link with c++ instead: it needs the C++ runtime). */

#include <txtwalk/spf_c.h>

#include <stdio.h>

int main(int argc, char **argv) {
  txtwalk_spf_list *addresses;
  txtwalk_spf_error *error;
  size_t i;

  if (argc < 2) {
    puts("Usage: minimal_c <domain>");
    return 0;
  }
  /* NULL: the calling thread's own resolver, over /etc/resolv.conf. */
  if (txtwalk_spf_get_all_spf_ips(NULL, argv[1], "ipv4", &addresses, &error) != TXTWALK_SPF_OK) {
    printf("Error: %s\n", txtwalk_spf_error_text(error, NULL));
    txtwalk_spf_error_free(error);
    return 1;
  }
  for (i = 0; i < txtwalk_spf_list_size(addresses); i++)
    printf("%s\n", txtwalk_spf_list_item(addresses, i, NULL));
  txtwalk_spf_list_free(addresses);
  return 0;
}
