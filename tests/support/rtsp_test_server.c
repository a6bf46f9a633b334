/* A small RTSP server for the tests and benchmarks: synthetic H.264 streams on
 * 127.0.0.1, one mount per size, optional basic or digest authentication.
 *
 *   rtsp_test_server [--port N] [--auth USER:PASS] [--digest] [--udp-only] [--stamp]
 *                    [--session-timeout SECONDS] [--key-on-play]
 *                    --mount /PATH=WIDTHxHEIGHT[@FPS][:CODEC] ... --file /PATH=FILE.mkv ...
 *
 * CODEC is h264 (the default), h265 or mjpeg. A mount may carry sound too,
 * a sine tone beside the picture: "/door=640x360:h264+pcma@1000" sends 1000 Hz
 * as PCMA. The sound is pcma, pcmu, aac (RFC 3640 mpeg4-generic), latm
 * (MP4A-LATM), g726 (G726-32), l16, opus, or amr (AMR, which the program
 * does not read); the tone is 1000 Hz unless given, in
 * packets of 20 ms (AAC and Opus: a frame each). With "+click" instead the
 * picture is black with a white frame at each whole second of the clock, and
 * a click of 10 ms goes out with it in PCMA: for measuring how far sound and
 * picture stand apart; "FLASH <microseconds>" is printed for each white
 * picture, its moment on the monotonic clock. Each client of a mount with
 * sound gets a stream of its own.
 * --udp-only offers RTP over UDP alone, like a camera that refuses TCP.
 * --key-on-play makes the encoder start a key frame whenever a client starts
 * playing, as many cameras begin every session; otherwise a new client waits
 * for the next one (a key frame every second).
 * --session-timeout sets the time-out the server gives its sessions (60 s by
 * default): a client that neither asks nor keeps the session alive for that
 * long loses it.
 *
 * Prints "PLAY" when a client asks to play and "TEARDOWN" when a client ends
 * its session, one line each, so that a test can count them, "SETUP <url>"
 * for each track a client sets up, and "USER-AGENT <text>" for each DESCRIBE
 * that names its client.
 *
 * --stamp writes each synthetic frame's number into its top ninth as 16 black
 * or white blocks side by side (bit i of the number in block i, for bits 0 to
 * 14; block 15 makes the count of white blocks even), and prints
 * "SENT <number> <microseconds>" when the encoded frame is sent (synthetic
 * streams go out as soon as they are encoded, as from a camera), on the
 * monotonic clock (CLOCK_MONOTONIC), so that a client can measure how long a
 * frame takes to reach the screen.
 *
 * Prints "PORT <n>" once it listens, and ends when its standard input closes
 * or on SIGTERM/SIGINT. --file serves a pre-encoded H.264 stream in a Matroska
 * file at its own pace, without encoding it again. */
#include <glib-unix.h>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <gst/video/video.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static GMainLoop* loop;

/* The launch text of a mount's sound, from "pcma@1000" and the like; NULL
 * for a kind it does not know. The payloader is pay1, beside the picture's
 * pay0. */
static gchar* sound_branch(const char* sound)
{
    char kind[16] = "";
    int frequency = 1000;
    if (sscanf(sound, "%15[a-z0-9]@%d", kind, &frequency) < 1)
        return NULL;
    if (!strcmp(kind, "click"))
        /* Silence, with the click written in at each whole second. */
        return g_strdup("audiotestsrc name=click is-live=true wave=silence samplesperbuffer=160 ! "
                        "audio/x-raw,format=S16LE,rate=8000,channels=1 ! alawenc ! "
                        "rtppcmapay name=pay1 pt=8 max-ptime=20000000");
    const char* rate = "8000";
    const char* encode = NULL;
    if (!strcmp(kind, "pcma"))
        encode = "alawenc ! rtppcmapay name=pay1 pt=8 max-ptime=20000000";
    else if (!strcmp(kind, "pcmu"))
        encode = "mulawenc ! rtppcmupay name=pay1 pt=0 max-ptime=20000000";
    else if (!strcmp(kind, "g726"))
        encode = "avenc_g726 bitrate=32000 ! rtpg726pay name=pay1 pt=97 force-aal2=false "
                 "max-ptime=20000000";
    else if (!strcmp(kind, "l16")) {
        rate = "16000";
        encode = "audioconvert ! audio/x-raw,format=S16BE ! rtpL16pay name=pay1 pt=97 "
                 "max-ptime=20000000";
    } else if (!strcmp(kind, "aac")) {
        rate = "44100";
        encode = "voaacenc bitrate=64000 ! rtpmp4gpay name=pay1 pt=97";
    } else if (!strcmp(kind, "latm")) {
        rate = "44100";
        encode = "voaacenc bitrate=64000 ! rtpmp4apay name=pay1 pt=97";
    } else if (!strcmp(kind, "opus")) {
        rate = "48000";
        encode = "opusenc frame-size=20 ! rtpopuspay name=pay1 pt=97";
    } else if (!strcmp(kind, "amr"))
        encode = "amrnbenc ! rtpamrpay name=pay1 pt=97";
    if (!encode)
        return NULL;
    /* Buffers of 20 ms, as cameras send their sound. */
    const int samples = atoi(rate) / 50;
    return g_strdup_printf("audiotestsrc is-live=true wave=sine freq=%d volume=0.5 "
                           "samplesperbuffer=%d ! audio/x-raw,rate=%s,channels=1 ! %s",
                           frequency, samples, rate, encode);
}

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
static gboolean stamp = FALSE;
static guint session_timeout = 0;
static gboolean key_on_play = FALSE;

static void say(const char* line)
{
    printf("%s\n", line);
    fflush(stdout);
}

static void on_play(GstRTSPClient* client, GstRTSPContext* context, gpointer data)
{
    (void)client;
    (void)data;
    say("PLAY");
    if (!key_on_play || !context->media)
        return;
    /* Emitted once the client's stream is linked: the next frame reaches it. */
    GstElement* bin = gst_rtsp_media_get_element(context->media);
    GstElement* pay = gst_bin_get_by_name(GST_BIN(bin), "pay0");
    if (pay) {
        gst_element_send_event(
            pay, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        gst_object_unref(pay);
    }
    gst_object_unref(bin);
}

static void on_teardown(GstRTSPClient* client, GstRTSPContext* context, gpointer data)
{
    (void)client;
    (void)context;
    (void)data;
    say("TEARDOWN");
}

static void on_setup(GstRTSPClient* client, GstRTSPContext* context, gpointer data)
{
    (void)client;
    (void)data;
    if (!context->uri)
        return;
    gchar* uri = gst_rtsp_url_get_request_uri(context->uri);
    gchar* line = g_strdup_printf("SETUP %s", uri);
    say(line);
    g_free(line);
    g_free(uri);
}

static void on_describe(GstRTSPClient* client, GstRTSPContext* context, gpointer data)
{
    (void)client;
    (void)data;
    gchar* agent = NULL;
    if (context->request && gst_rtsp_message_get_header(context->request, GST_RTSP_HDR_USER_AGENT,
                                                        &agent, 0) == GST_RTSP_OK) {
        gchar* line = g_strdup_printf("USER-AGENT %s", agent);
        say(line);
        g_free(line);
    }
}

static void on_new_session(GstRTSPClient* client, GstRTSPSession* session, gpointer data)
{
    (void)client;
    (void)data;
    if (session_timeout > 0)
        gst_rtsp_session_set_timeout(session, session_timeout);
}

static void on_client(GstRTSPServer* server, GstRTSPClient* client, gpointer data)
{
    (void)server;
    (void)data;
    g_signal_connect(client, "play-request", G_CALLBACK(on_play), NULL);
    g_signal_connect(client, "teardown-request", G_CALLBACK(on_teardown), NULL);
    g_signal_connect(client, "setup-request", G_CALLBACK(on_setup), NULL);
    g_signal_connect(client, "describe-request", G_CALLBACK(on_describe), NULL);
    g_signal_connect(client, "new-session", G_CALLBACK(on_new_session), NULL);
}

#define STAMP_BLOCKS 16

/* Per stream: the next number to stamp. The number also travels with the
 * frame through the encoder as a reference timestamp meta, which the
 * payloader's input reads back. */
typedef struct {
    guint32 next_stamped;
    GstCaps* meta_caps;
} StampState;

static guint32 stamp_code(guint32 n)
{
    n &= 0x7fff;
    return n | ((guint32)(__builtin_popcount(n) & 1) << 15);
}

static GstPadProbeReturn stamp_frame(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    StampState* state = data;
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    info->data = buffer;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstVideoInfo vinfo;
    gboolean ok = caps && gst_video_info_from_caps(&vinfo, caps);
    if (caps)
        gst_caps_unref(caps);
    if (!ok || GST_VIDEO_INFO_FORMAT(&vinfo) != GST_VIDEO_FORMAT_I420)
        return GST_PAD_PROBE_OK;
    /* Before the mapping, which holds a reference of its own. */
    const guint32 n = state->next_stamped++;
    gst_buffer_add_reference_timestamp_meta(buffer, state->meta_caps, n, GST_CLOCK_TIME_NONE);
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &vinfo, buffer, GST_MAP_WRITE))
        return GST_PAD_PROBE_OK;

    const guint32 code = stamp_code(n);
    const int w = GST_VIDEO_FRAME_WIDTH(&frame), h = GST_VIDEO_FRAME_HEIGHT(&frame);
    const int band = h / 9;
    for (int plane = 0; plane < 3; ++plane) {
        guint8* pixels = GST_VIDEO_FRAME_PLANE_DATA(&frame, plane);
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        const int shift = plane == 0 ? 0 : 1; /* chroma is half size both ways */
        for (int y = 0; y < (band >> shift); ++y)
            for (int x = 0; x < (w >> shift); ++x) {
                const int block = (x << shift) * STAMP_BLOCKS / w;
                pixels[y * stride + x] = plane ? 128 : ((code >> block) & 1) ? 235 : 16;
            }
    }
    gst_video_frame_unmap(&frame);
    return GST_PAD_PROBE_OK;
}

static GstPadProbeReturn note_sent(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    (void)pad;
    StampState* state = data;
    GstReferenceTimestampMeta* meta =
        gst_buffer_get_reference_timestamp_meta(GST_PAD_PROBE_INFO_BUFFER(info), state->meta_caps);
    if (meta) {
        printf("SENT %u %" G_GINT64_FORMAT "\n", (guint32)meta->timestamp & 0x7fff,
               g_get_monotonic_time());
        fflush(stdout);
    }
    return GST_PAD_PROBE_OK;
}

static void add_stamping(GstRTSPMedia* media)
{
    GstElement* bin = gst_rtsp_media_get_element(media);
    GstElement* src = gst_bin_get_by_name(GST_BIN(bin), "src");
    GstElement* pay = gst_bin_get_by_name(GST_BIN(bin), "pay0");
    if (src && pay) {
        StampState* state = g_new0(StampState, 1);
        state->meta_caps = gst_caps_new_empty_simple("timestamp/x-velmora-frame");
        GstPad* out = gst_element_get_static_pad(src, "src");
        gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, stamp_frame, state, NULL);
        gst_object_unref(out);
        /* Payloading a frame takes microseconds: its input is its sending. */
        out = gst_element_get_static_pad(pay, "sink");
        gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, note_sent, state, NULL);
        gst_object_unref(out);
        /* The state lives as long as the process: streams are held prepared. */
    }
    if (src)
        gst_object_unref(src);
    if (pay)
        gst_object_unref(pay);
    gst_object_unref(bin);
}

/* A shared stream is kept prepared for good: otherwise, when its last client
 * leaves, it is torn down, and a client that asks for it during the teardown
 * is refused with 503, which a test that stops and starts a camera at once
 * would take for a failing camera. */
/* A camera sends each frame the moment it is encoded. The server's sinks
 * would otherwise hold every packet until its clock time plus the pipeline's
 * latency, about a frame later, and the whole stream would arrive that much
 * late. The server sets "sync" on its RTP sinks after adding them, so the
 * setting is turned back whenever it changes. Only for live sources: a file
 * would then be sent as fast as it can be read. */
static void keep_unsynced(GObject* sink, GParamSpec* property, gpointer data)
{
    (void)property;
    (void)data;
    gboolean sync = FALSE;
    g_object_get(sink, "sync", &sync, NULL);
    if (sync)
        g_object_set(sink, "sync", FALSE, NULL);
}

static void unsync_new_sink(GstBin* bin, GstBin* sub_bin, GstElement* element, gpointer data)
{
    (void)bin;
    (void)sub_bin;
    (void)data;
    /* Sender reports tie each track's RTP clock to the moment its media was
     * taken, as RFC 3550 has it and cameras do, not to when it was sent:
     * GStreamer's default would put the encoder's delay into the picture's. */
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "rtcp-sync-send-time"))
        g_object_set(element, "rtcp-sync-send-time", FALSE, NULL);
    if (!GST_IS_BASE_SINK(element))
        return;
    g_signal_connect(element, "notify::sync", G_CALLBACK(keep_unsynced), NULL);
    keep_unsynced(G_OBJECT(element), NULL, NULL);
}

/* The flash and the click of a "+click" mount: a white picture, and 10 ms of
 * a full-scale 2 kHz tone, at every whole second of the clock (its absolute
 * time, not the pipeline's), so that sessions of their own (one for the
 * picture, one for the sound) see them at the same moments. Prints "FLASH
 * <monotonic microseconds>" for each flash: the frame's moment. */
#define CLICK_NS (10 * GST_MSECOND)

static GstClockTime clock_time_of(GstPad* pad, GstBuffer* buffer)
{
    GstElement* element = gst_pad_get_parent_element(pad);
    const GstClockTime base = element ? gst_element_get_base_time(element) : 0;
    if (element)
        gst_object_unref(element);
    return base + GST_BUFFER_PTS(buffer);
}

static GstPadProbeReturn flash_frame(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    (void)data;
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    info->data = buffer;
    if (!GST_BUFFER_PTS_IS_VALID(buffer) || !GST_BUFFER_DURATION_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const GstClockTime at = clock_time_of(pad, buffer);
    /* The frame that holds a whole second. */
    if (at % GST_SECOND >= GST_BUFFER_DURATION(buffer))
        return GST_PAD_PROBE_OK;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        /* I420: the luma plane first, 2/3 of the frame; chroma stays grey. */
        memset(map.data, 235, map.size * 2 / 3);
        gst_buffer_unmap(buffer, &map);
    }
    /* The frame's own moment on the clock: when the camera took it. */
    printf("FLASH %" G_GUINT64_FORMAT "\n", (guint64)(at / GST_USECOND));
    fflush(stdout);
    return GST_PAD_PROBE_OK;
}

static GstPadProbeReturn click_sound(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    (void)data;
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    info->data = buffer;
    if (!GST_BUFFER_PTS_IS_VALID(buffer) || !GST_BUFFER_DURATION_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const GstClockTime start = clock_time_of(pad, buffer);
    const GstClockTime end = start + GST_BUFFER_DURATION(buffer);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE))
        return GST_PAD_PROBE_OK;
    /* S16 mono at 8 kHz: each sample within the click of a second is set. */
    gint16* samples = (gint16*)map.data;
    const gsize count = map.size / 2;
    for (gsize i = 0; i < count; ++i) {
        const GstClockTime t = start + (end - start) * i / count;
        const GstClockTime into = t % GST_SECOND;
        samples[i] = into < CLICK_NS ? (gint16)(((into / 250000) % 2) ? 30000 : -30000) : 0;
    }
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

static void add_probe(GstElement* bin, const char* name, GstPadProbeCallback callback)
{
    GstElement* element = gst_bin_get_by_name(GST_BIN(bin), name);
    if (!element)
        return;
    GstPad* out = gst_element_get_static_pad(element, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, callback, NULL, NULL);
    gst_object_unref(out);
    gst_object_unref(element);
}

static void hold_prepared(GstRTSPMediaFactory* factory, GstRTSPMedia* media, gpointer data)
{
    const gboolean live = GPOINTER_TO_INT(data);
    if (stamp)
        add_stamping(media);
    {
        GstElement* bin = gst_rtsp_media_get_element(media);
        add_probe(bin, "flash", flash_frame);
        add_probe(bin, "click", click_sound);
        gst_object_unref(bin);
    }
    if (live) {
        GstElement* bin = gst_rtsp_media_get_element(media);
        GstObject* pipeline = gst_object_get_parent(GST_OBJECT(bin));
        if (pipeline) {
            g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(unsync_new_sink), NULL);
            gst_object_unref(pipeline);
        }
        gst_object_unref(bin);
    }
    /* A stream of its own for each client is let go with its client. */
    if (!gst_rtsp_media_factory_is_shared(factory))
        return;
    GstRTSPThread* thread =
        gst_rtsp_thread_pool_get_thread(media_threads, GST_RTSP_THREAD_TYPE_MEDIA, NULL);
    if (!gst_rtsp_media_prepare(media, thread))
        fprintf(stderr, "cannot prepare a stream\n");
}

/* A mount with sound gives each client a stream of its own: a client that
 * sets up one track of a shared stream leaves the other one unlinked, which
 * fails the stream for every later DESCRIBE (503), where a camera answers
 * one session for the picture and another for the sound. */
static GstRTSPMediaFactory* make_factory(const char* launch, const char* role, gboolean udp_only,
                                         gboolean live, gboolean shared)
{
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    if (udp_only)
        gst_rtsp_media_factory_set_protocols(factory, GST_RTSP_LOWER_TRANS_UDP);
    g_signal_connect(factory, "media-constructed", G_CALLBACK(hold_prepared),
                     GINT_TO_POINTER(live));
    gst_rtsp_media_factory_set_launch(factory, launch);
    gst_rtsp_media_factory_set_shared(factory, shared);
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
        else if (!strcmp(argv[i], "--stamp"))
            stamp = TRUE;
        else if (!strcmp(argv[i], "--key-on-play"))
            key_on_play = TRUE;
        else if (!strcmp(argv[i], "--session-timeout") && i + 1 < argc)
            session_timeout = (guint)atoi(argv[++i]);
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
        gboolean with_sound = FALSE;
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
            const char* codec_at = strchr(eq + 1, ':');
            gchar* codec = g_strdup(codec_at ? codec_at + 1 : "h264");
            gchar* sound = NULL;
            gchar* plus = strchr(codec, '+');
            if (plus) {
                *plus = '\0';
                sound = sound_branch(plus + 1);
                if (!sound) {
                    fprintf(stderr, "bad sound %s\n", plus + 1);
                    return 2;
                }
            }
            const gboolean click = sound && strstr(plus + 1, "click") == plus + 1;
            with_sound = sound != NULL;
            gchar* encode;
            if (!strcmp(codec, "h264"))
                encode = g_strdup_printf("x264enc tune=zerolatency speed-preset=ultrafast "
                                         "key-int-max=%d ! rtph264pay name=pay0 pt=96 "
                                         "config-interval=1",
                                         fps);
            else if (!strcmp(codec, "h265"))
                encode = g_strdup_printf("x265enc tune=zerolatency speed-preset=ultrafast "
                                         "key-int-max=%d ! rtph265pay name=pay0 pt=96 "
                                         "config-interval=1",
                                         fps);
            else if (!strcmp(codec, "mjpeg"))
                encode = g_strdup("jpegenc quality=60 ! rtpjpegpay name=pay0 pt=26");
            else {
                fprintf(stderr, "bad codec %s\n", codec);
                return 2;
            }
            /* The click's picture: black, white for one frame each second. */
            gchar* source =
                click ? g_strdup_printf("videotestsrc name=src is-live=true pattern=black ! "
                                        "video/x-raw,format=I420,width=%d,height=%d,framerate=%d/1 ! "
                                        "identity name=flash",
                                        w, h, fps)
                      : g_strdup_printf("videotestsrc name=src is-live=true pattern=ball ! "
                                        "video/x-raw,format=I420,width=%d,height=%d,framerate=%d/1",
                                        w, h, fps);
            launch = g_strdup_printf("( %s ! %s %s )", source, encode, sound ? sound : "");
            g_free(source);
            g_free(encode);
            g_free(sound);
            g_free(codec);
        }
        gst_rtsp_mount_points_add_factory(mounts, path,
                                          make_factory(launch, role, udp_only, !is_file,
                                                       !with_sound));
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
    GstRTSPThreadPool* threads = gst_rtsp_server_get_thread_pool(server);
    gst_rtsp_thread_pool_set_max_threads(threads, -1);
    g_object_unref(threads);

    g_signal_connect(server, "client-connected", G_CALLBACK(on_client), NULL);
    /* Many clients connect at once (every camera of a window on one server):
     * with the default queue of 5, the kernel drops the others' first SYN,
     * and they connect a second later. */
    gst_rtsp_server_set_backlog(server, 128);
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
