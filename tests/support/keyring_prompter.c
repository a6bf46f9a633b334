/* A scripted answer to the desktop's keyring prompts, for the tests: gcr's
 * mock prompter on the session bus, as gnome-keyring-daemon finds it through
 * GNOME_KEYRING_TEST_PROMPTER.
 *
 *   keyring_prompter DELAY_MS (ok|cancel) [COUNT]
 *
 * Answers up to COUNT (4) password prompts ("Choose password for new
 * keyring", "Unlock") after DELAY_MS each, with a password or by dismissing
 * them. Prints "PROMPTER <bus name>" once it listens, and ends when its
 * standard input closes. */
#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s DELAY_MS ok|cancel [COUNT]\n", argv[0]);
        return 2;
    }
    const guint delay = (guint)atoi(argv[1]);
    const gboolean accept = strcmp(argv[2], "ok") == 0;
    const int count = argc > 3 ? atoi(argv[3]) : 4;
    const gchar* name = gcr_mock_prompter_start();
    gcr_mock_prompter_set_delay_msec(delay);
    for (int i = 0; i < count; ++i) {
        if (accept)
            gcr_mock_prompter_expect_password_ok("velmora-new-keyring", NULL);
        else
            gcr_mock_prompter_expect_password_cancel();
    }
    printf("PROMPTER %s\n", name);
    fflush(stdout);
    char line[256];
    while (fgets(line, sizeof line, stdin))
        ;
    gcr_mock_prompter_stop();
    return 0;
}
