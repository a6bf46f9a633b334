/* A small RTSP server for the tests and benchmarks: synthetic H.264 streams on
 * 127.0.0.1, one mount per size, optional basic or digest authentication.
 *
 *   rtsp_test_server [--port N] [--auth USER:PASS] [--digest] [--udp-only]
 *                    --mount /PATH=WIDTHxHEIGHT[@FPS] ... --file /PATH=FILE.mkv ...
 *
 * --udp-only offers RTP over UDP alone, like a camera that refuses TCP.
 *
 * Prints "PORT <n>" once it listens, and ends when its standard input closes
 * or on SIGTERM/SIGINT. --file serves a pre-encoded H.264 stream in a Matroska
 * file at its own pace, without encoding it again. */
#include <glib-unix.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static GMainLoop* loop;

static gboolean quit_loop(gpointer data)
{
    (void)data;
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
}

static gboolean stdin_event(GIOChannel* source, GIOCondition condition, gpointer data)
{
    (void)data;
    if (condition & (G_IO_HUP | G_IO_ERR | G_IO_NVAL)) {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
    }
    gchar buffer[256];
    gsize got = 0;
    GIOStatus st = g_io_channel_read_chars(source, buffer, sizeof buffer, &got, NULL);
    if (st == G_IO_STATUS_EOF || st == G_IO_STATUS_ERROR) {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

static GstRTSPThreadPool* media_threads;

/* A shared stream is kept prepared for good: otherwise, when its last client
 * leaves, it is torn down, and a client that asks for it during the teardown
 * is refused with 503, which a test that stops and starts a camera at once
 * would take for a failing camera. */
static void hold_prepared(GstRTSPMediaFactory* factory, GstRTSPMedia* media, gpointer data)
{
    (void)factory;
    (void)data;
    GstRTSPThread* thread =
        gst_rtsp_thread_pool_get_thread(media_threads, GST_RTSP_THREAD_TYPE_MEDIA, NULL);
    if (!gst_rtsp_media_prepare(media, thread))
        fprintf(stderr, "cannot prepare a stream\n");
}

static GstRTSPMediaFactory* make_factory(const char* launch, const char* role, gboolean udp_only)
{
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    if (udp_only)
        gst_rtsp_media_factory_set_protocols(factory, GST_RTSP_LOWER_TRANS_UDP);
    g_signal_connect(factory, "media-constructed", G_CALLBACK(hold_prepared), NULL);
    gst_rtsp_media_factory_set_launch(factory, launch);
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    /* A joining client must not rewind the shared stream for everyone. */
    gst_rtsp_media_factory_set_publish_clock_mode(factory,
                                                  GST_RTSP_PUBLISH_CLOCK_MODE_CLOCK_AND_OFFSET);
    if (role)
        gst_rtsp_media_factory_add_role(factory, role, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                        G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                        G_TYPE_BOOLEAN, TRUE, NULL);
    return factory;
}

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    const char* port = "0";
    const char* auth_pair = NULL;
    gboolean digest = FALSE;
    gboolean udp_only = FALSE;

    GstRTSPServer* server = gst_rtsp_server_new();
    media_threads = gst_rtsp_server_get_thread_pool(server);
    gst_rtsp_server_set_address(server, "127.0.0.1");
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);

    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--port") && i + 1 < argc)
            port = argv[++i];
        else if (!strcmp(argv[i], "--auth") && i + 1 < argc)
            auth_pair = argv[++i];
        else if (!strcmp(argv[i], "--digest"))
            digest = TRUE;
        else if (!strcmp(argv[i], "--udp-only"))
            udp_only = TRUE;
    }
    const char* role = auth_pair ? "user" : NULL;

    for (int i = 1; i < argc; ++i) {
        gboolean is_file = !strcmp(argv[i], "--file");
        if ((strcmp(argv[i], "--mount") && !is_file) || i + 1 >= argc)
            continue;
        const char* mount = argv[++i];
        const char* eq = strchr(mount, '=');
        if (!eq) {
            fprintf(stderr, "bad mount %s\n", mount);
            return 2;
        }
        gchar* path = g_strndup(mount, (gsize)(eq - mount));
        gchar* launch;
        if (is_file) {
            launch = g_strdup_printf("( filesrc location=\"%s\" ! matroskademux ! h264parse ! "
                                     "rtph264pay name=pay0 pt=96 config-interval=1 )",
                                     eq + 1);
        } else {
            int w = 0, h = 0, fps = 25;
            if (sscanf(eq + 1, "%dx%d@%d", &w, &h, &fps) < 2) {
                fprintf(stderr, "bad size %s\n", eq + 1);
                return 2;
            }
            launch =
                g_strdup_printf("( videotestsrc is-live=true pattern=ball ! "
                                "video/x-raw,width=%d,height=%d,framerate=%d/1 ! "
                                "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=%d ! "
                                "rtph264pay name=pay0 pt=96 config-interval=1 )",
                                w, h, fps, fps);
        }
        gst_rtsp_mount_points_add_factory(mounts, path, make_factory(launch, role, udp_only));
        g_free(launch);
        g_free(path);
    }
    g_object_unref(mounts);

    if (auth_pair) {
        gchar** parts = g_strsplit(auth_pair, ":", 2);
        GstRTSPAuth* auth = gst_rtsp_auth_new();
        GstRTSPToken* token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "user", NULL);
        if (digest) {
            gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
            gst_rtsp_auth_add_digest(auth, parts[0], parts[1] ? parts[1] : "", token);
        } else {
            gchar* basic = gst_rtsp_auth_make_basic(parts[0], parts[1] ? parts[1] : "");
            gst_rtsp_auth_add_basic(auth, basic, token);
            g_free(basic);
        }
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(server, auth);
        g_object_unref(auth);
        g_strfreev(parts);
    }

    /* Every client gets a thread of its own: a benchmark opens many at once. */
    GstRTSPThreadPool *threads = gst_rtsp_server_get_thread_pool(server);
    gst_rtsp_thread_pool_set_max_threads(threads, -1);
    g_object_unref(threads);

    gst_rtsp_server_set_service(server, port);
    if (gst_rtsp_server_attach(server, NULL) == 0) {
        fprintf(stderr, "cannot listen\n");
        return 1;
    }
    printf("PORT %d\n", gst_rtsp_server_get_bound_port(server));
    fflush(stdout);

    loop = g_main_loop_new(NULL, FALSE);
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, stdin_event, NULL);
    g_unix_signal_add(SIGTERM, quit_loop, NULL);
    g_unix_signal_add(SIGINT, quit_loop, NULL);
    g_main_loop_run(loop);
    g_io_channel_unref(in);
    g_object_unref(server);
    g_main_loop_unref(loop);
    return 0;
}
