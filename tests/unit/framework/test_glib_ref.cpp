// The one ownership idiom for GLib objects: a reference taken over or taken anew (a floating
// one sunk), and owned pointers that are released exactly once.
#include <gtest/gtest.h>

#include <utility>

#include "glib_ref.hpp"

namespace {

using orvex::GErr;
using orvex::Owned;
using orvex::Ref;

guint refs(gpointer object) { return G_OBJECT(object)->ref_count; }

// Finalized objects clear the pointer, so a test sees when the last reference went.
struct Watched {
    gpointer object;
    explicit Watched(gpointer o) : object(o) { g_object_add_weak_pointer(G_OBJECT(o), &object); }
    bool alive() const { return object != nullptr; }
};

TEST(GlibRef, AdoptTakesOverRetainTakesANewOneAndSinksAFloatingOne) {
    {  // A transfer-full result: no reference added, the last one goes with the Ref.
        gpointer plain = g_object_new(G_TYPE_OBJECT, nullptr);
        Watched seen(plain);
        {
            auto ref = Ref<GObject>::adopt(G_OBJECT(plain));
            EXPECT_EQ(refs(plain), 1u);
        }
        EXPECT_FALSE(seen.alive());
    }
    {  // A fresh widget's floating reference becomes the Ref's own, not a second one.
        gpointer floating = g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr);
        ASSERT_TRUE(g_object_is_floating(floating));
        Watched seen(floating);
        {
            auto ref = Ref<GObject>::retain(G_OBJECT(floating));
            EXPECT_FALSE(g_object_is_floating(floating));
            EXPECT_EQ(refs(floating), 1u);
        }
        EXPECT_FALSE(seen.alive());
    }
    {  // Someone else's object: a reference of our own, given back, theirs untouched.
        gpointer theirs = g_object_new(G_TYPE_OBJECT, nullptr);
        {
            auto ref = Ref<GObject>::retain(G_OBJECT(theirs));
            EXPECT_EQ(refs(theirs), 2u);
            Ref<GObject> copy = ref;
            EXPECT_EQ(refs(theirs), 3u);
            Ref<GObject> moved = std::move(copy);
            EXPECT_FALSE(copy);
            EXPECT_EQ(refs(theirs), 3u);
            GObject* handed = moved.release();
            EXPECT_EQ(refs(theirs), 3u);
            g_object_unref(handed);
        }
        EXPECT_EQ(refs(theirs), 1u);
        g_object_unref(theirs);
    }
}

int g_freed = 0;
void count_free(int* p) {
    ++g_freed;
    delete p;
}
using Counted = Owned<int, count_free>;

TEST(GlibRef, AnOwnedPointerIsReleasedExactlyOnce) {
    g_freed = 0;
    {
        Counted a(new int(1));
        Counted b = std::move(a);
        EXPECT_FALSE(a);
        EXPECT_EQ(g_freed, 0);
        b = Counted(new int(2));  // the first one goes, the second is held
        EXPECT_EQ(g_freed, 1);
        EXPECT_EQ(*b.get(), 2);
        // An out-parameter slot releases what it held before the callee fills it in.
        *b.out() = new int(3);
        EXPECT_EQ(g_freed, 2);
        int* handed = b.release();
        EXPECT_FALSE(b);
        count_free(handed);
        EXPECT_EQ(g_freed, 3);
        Counted empty;
        empty.reset();
    }
    EXPECT_EQ(g_freed, 3);
}

TEST(GlibRef, AnErrorSaysGLibsWordsOrTheFallback) {
    GErr none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.message("nothing said"), "nothing said");
    GErr error;
    g_set_error_literal(error.out(), G_URI_ERROR, G_URI_ERROR_FAILED, "the store went away");
    ASSERT_TRUE(error);
    EXPECT_EQ(error.message("nothing said"), "the store went away");
    // Filled in again (a second call with the same slot): the first error is freed first.
    g_set_error_literal(error.out(), G_URI_ERROR, G_URI_ERROR_FAILED, "again");
    EXPECT_EQ(error.message(), "again");
}

}  // namespace
