// Start-up's context step: failures end the process with exit code 101 before any window.
#include "lib/start/run.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lib/start/run_context.h"
#include "utils/icon.h"

namespace {

// Fails in place of a real builder, so the context stays empty and the exit after the thread has
// ended is reached.
shell::AppContext throwing_builder(shell::AssetTable) {
  throw std::runtime_error("broken constant");
}

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test program, and
// matches the pattern against the child's standard error. GoogleTest runs suites whose names end
// in DeathTest before the others, here ahead of the test that starts a thread in this process.
TEST(ContextThreadDeathTest, ABuilderThatThrowsEndsTheProcessWith101) {
  EXPECT_EXIT(lib::build_context_on_thread(&throwing_builder, {}), testing::ExitedWithCode(101),
              "the generated application context failed during its creation");
}

// The message matched here differs from the one above, which tells a thread that was not made from
// a builder that threw; both end with 101.
TEST(ContextThreadDeathTest, AThreadThatCannotBeMadeEndsTheProcessWith101) {
  // A stack larger than any address space makes the thread creation fail.
  EXPECT_EXIT(lib::build_context_on_thread(&run::inner, {}, std::size_t{1} << 62),
              testing::ExitedWithCode(101), "thread with the 8 MiB stack");
}

TEST(ContextThread, TheBuilderRunsOnAThreadOfItsOwnWithTheLargeStack) {
  pthread_t caller = pthread_self();
  bool other_thread = false;
  std::size_t stack = 0;
  // The probe writes to the locals above from the new thread. They can be captured by reference
  // and read afterwards because the call waits for that thread.
  const lib::ContextBuilder probe = [&](shell::AssetTable assets) {
    other_thread = !pthread_equal(caller, pthread_self());
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, so `stack` is the size it really has and not
    // the one requested.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return run::inner(std::move(assets));
  };
  // ask for an unusual size, so the default cannot pass by chance
  const shell::AppContext context = lib::build_context_on_thread(probe, {}, 12 * 1024 * 1024);
  EXPECT_TRUE(other_thread);
  // A lower bound, since the system may give more than was asked. The default of 8 MiB would fall
  // short of these 12 MiB.
  EXPECT_GE(stack, 12u * 1024 * 1024);
  EXPECT_EQ(context.config.windows.size(), 1u);
  ASSERT_NE(context.assets, nullptr);
}

// What the shell reads of the context: the identity, the one window and who may call commands.
TEST(ContextBuilder, HoldsTheIdentityTheWindowAndItsBridge) {
  const shell::AppContext context = run::inner({});
  EXPECT_EQ(context.config.identifier, "com.tamberlin.quillmere");
  EXPECT_EQ(context.package.name, "Quillmere");
  // The version comes from QM_VERSION, so these three expectations have to follow the project's
  // version in CMake.
  EXPECT_EQ(context.package.version.major, 0u);
  EXPECT_EQ(context.package.version.minor, 1u);
  EXPECT_EQ(context.package.version.patch, 0u);
  // Stops the test when the count is wrong, because the next line reads element 0.
  ASSERT_EQ(context.config.windows.size(), 1u);
  const shell::WindowConfig& main = context.config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.start_page, "index.html");
  EXPECT_EQ(main.title, "Quillmere");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 860);
  EXPECT_EQ(main.min_width, 960);
  EXPECT_EQ(main.min_height, 640);
  EXPECT_TRUE(main.centered);
  EXPECT_TRUE(main.resizable);
  ASSERT_EQ(context.config.capabilities.size(), 1u);
  EXPECT_EQ(context.config.capabilities[0].windows, std::vector<std::string>{"main"});
  EXPECT_FALSE(context.default_icon_png);
}

// The running application as the setup hook sees it, with the faults it has to bear.
class FakeWindow : public shell::Window {
 public:
  // Records the image before refusing it, so a refused icon still counts as one attempt.
  types::Status set_icon(const shell::Image& image) override {
    icons.push_back(image);
    if (refuse) return types::fail("cannot set");
    return types::ok_status();
  }
  std::vector<shell::Image> icons;
  bool refuse = false;
};

// Knows one window label and answers null for any other, which is how a missing main window is
// played. Assets come from a real AssetSet over the given table, so only the window and the
// decoder are imitated.
class FakeApp : public shell::App {
 public:
  FakeApp(std::string label, shell::AssetTable table)
      : label_(std::move(label)), assets_(std::move(table)) {}
  shell::Window* window(std::string_view label) override {
    return label == label_ ? &window_ : nullptr;
  }
  types::Result<shell::Image> decode_png(std::span<const std::uint8_t> png) override {
    // Copies the bytes, as the span only borrows them and the test compares them after the hook
    // has returned.
    decoded.emplace_back(png.begin(), png.end());
    if (undecodable) return types::fail("not a picture");
    // One opaque pixel whatever the input: its four RGBA bytes are what the test looks for at the
    // window.
    return shell::Image{1, 1, {0x18, 0x18, 0x1E, 0xFF}};
  }
  const shell::AssetSet& assets() const override { return assets_; }

  FakeWindow window_;
  std::vector<std::vector<std::uint8_t>> decoded;
  bool undecodable = false;

 private:
  std::string label_;
  shell::AssetSet assets_;
};

std::vector<std::uint8_t> brotli(const std::vector<std::uint8_t>& in) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(in.size()) + 16);
  std::size_t size = out.size();
  // `size` goes in as the capacity of `out` and comes back as the number of bytes written, hence
  // the resize below.
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, in.size(),
                                    in.data(), &size, out.data()));
  out.resize(size);
  return out;
}

// Puts the hook through one obstacle at a time and checks how far the icon got: `decodes` counts
// calls of decode_png, `icons_set` those of set_icon. The window that refuses expects 1 and 1,
// since the image was decoded and offered before the failure was ignored.
TEST(SetupHook, SetsTheEmbeddedIconAndNeverFails) {
  const std::vector<std::uint8_t> stream = brotli(utils::icon::app_icon_png());
  // Half of the stream cannot be unpacked, so the asset lookup yields nothing and the decoder is
  // not reached.
  const std::vector<std::uint8_t> damaged(stream.begin(), stream.begin() + stream.size() / 2);
  struct Case {
    const char* what;
    const char* label;
    const std::vector<std::uint8_t>* icon;  // the stream under "/icon.png", or none
    bool undecodable;
    bool refuse;
    std::size_t decodes;
    std::size_t icons_set;
  } cases[] = {
      {"the icon goes to the window main", "main", &stream, false, false, 1, 1},
      {"no window main: nothing happens", "other", &stream, false, false, 0, 0},
      {"no icon to decode", "main", nullptr, false, false, 0, 0},
      {"a damaged icon stream", "main", &damaged, false, false, 0, 0},
      {"an icon that does not decode", "main", &stream, true, false, 1, 0},
      {"a window that refuses the icon", "main", &stream, false, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shell::AssetTable table;
    // Without an icon the table stays empty, and the lookup of that path finds nothing.
    if (c.icon != nullptr) table.assets.push_back({"/icon.png", *c.icon});
    FakeApp app(c.label, std::move(table));
    app.undecodable = c.undecodable;
    app.window_.refuse = c.refuse;
    EXPECT_TRUE(lib::setup_hook(app).ok());
    ASSERT_EQ(app.decoded.size(), c.decodes);
    // The decoder must receive the original PNG, which shows that the asset was unpacked on the
    // way.
    if (c.decodes > 0) EXPECT_EQ(app.decoded[0], utils::icon::app_icon_png());
    ASSERT_EQ(app.window_.icons.size(), c.icons_set);
    if (c.icons_set > 0) EXPECT_EQ(app.window_.icons[0].rgba.size(), 4u);
  }
}

}  // namespace
