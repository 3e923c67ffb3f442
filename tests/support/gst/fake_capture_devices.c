/* A camera and a microphone for a machine that has neither: a GStreamer device provider that
 * lists one "Video/Source" (a test picture) and one "Audio/Source" (a test tone). WebKit asks
 * the device monitor for capture devices before it raises a user-media permission request and
 * rejects getUserMedia at once when there are none, so without these the permission policy
 * could not be seen from a page at all. Loaded through GST_PLUGIN_PATH by the end-to-end tests
 * only. */
#include <gst/gst.h>

#define PACKAGE "orvex-e2e"

typedef struct {
    GstDevice parent;
    gboolean video;
} FakeDevice;
typedef struct {
    GstDeviceClass parent;
} FakeDeviceClass;

G_DEFINE_TYPE(FakeDevice, fake_device, GST_TYPE_DEVICE)

static GstElement* fake_device_create_element(GstDevice* device, const gchar* name) {
    const gboolean video = ((FakeDevice*)device)->video;
    GstElement* source = gst_element_factory_make(video ? "videotestsrc" : "audiotestsrc", name);
    if (source) g_object_set(source, "is-live", TRUE, NULL);
    return source;
}

static void fake_device_class_init(FakeDeviceClass* klass) {
    GST_DEVICE_CLASS(klass)->create_element = fake_device_create_element;
}

static void fake_device_init(FakeDevice* device) { device->video = FALSE; }

static GstDevice* fake_device_new(gboolean video) {
    GstCaps* caps = gst_caps_from_string(
        video ? "video/x-raw,format=I420,width=640,height=480,framerate=30/1"
              : "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved");
    GstStructure* props = gst_structure_new("orvex-e2e", "device.path", G_TYPE_STRING,
                                            video ? "e2e-camera" : "e2e-microphone", NULL);
    FakeDevice* device = g_object_new(
        fake_device_get_type(), "display-name", video ? "E2E Camera" : "E2E Microphone", "caps",
        caps, "device-class", video ? "Video/Source" : "Audio/Source", "properties", props, NULL);
    device->video = video;
    gst_caps_unref(caps);
    gst_structure_free(props);
    return GST_DEVICE(device);
}

typedef struct {
    GstDeviceProvider parent;
} FakeProvider;
typedef struct {
    GstDeviceProviderClass parent;
} FakeProviderClass;

G_DEFINE_TYPE(FakeProvider, fake_provider, GST_TYPE_DEVICE_PROVIDER)

static GList* fake_provider_probe(GstDeviceProvider* provider) {
    (void)provider;
    GList* devices = g_list_append(NULL, fake_device_new(TRUE));
    return g_list_append(devices, fake_device_new(FALSE));
}

static void fake_provider_class_init(FakeProviderClass* klass) {
    GstDeviceProviderClass* provider_class = GST_DEVICE_PROVIDER_CLASS(klass);
    provider_class->probe = fake_provider_probe;
    gst_device_provider_class_set_static_metadata(
        provider_class, "Orvex end-to-end capture devices", "Source/Video/Audio",
        "A test camera and a test microphone", "Orvex tests");
}

static void fake_provider_init(FakeProvider* provider) { (void)provider; }

static gboolean plugin_init(GstPlugin* plugin) {
    return gst_device_provider_register(plugin, "orvexe2edevices", GST_RANK_PRIMARY,
                                        fake_provider_get_type());
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, orvexe2edevices,
                  "Capture devices for end-to-end tests", plugin_init, "1.0", "LGPL", "orvex-e2e",
                  "https://orvex.ir/")
