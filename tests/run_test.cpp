/*
 * Runs the whole program through run_huewave against the recording machine and checks what it did.
 * Each test sets the poll at which a key appears, and so whether the picture is cut short and how
 * many frames follow. The logged calls, palette uploads and random draws are then compared with
 * the expected sequence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings.h"
#include "driver/run.h"
#include "recording_backend.h"
#include "temp_dir.h"
#include "test_support.h"

using recording::Call;
using recording::machine;

namespace {

class Run : public testing::Test {
protected:
    void SetUp() override { recording::reset(); }

    void run(std::vector<std::string> words)
    {
        words.insert(words.begin(), "huewave");
        args = words;
        // The pointers lead into the member args, so the words outlive this call and stay valid
        // until the next run().
        std::vector<char*> argv;
        for (auto& w : args)
            argv.push_back(w.data());
        EXPECT_EQ(run_huewave(static_cast<int>(argv.size()), argv.data()), 0);
    }

    TempDir dir;
    std::vector<std::string> args;
};

TEST_F(Run, KeyAlreadyWaitingGivesOneFrameThenTheKeyAndTextMode)
{
    machine().key_at_poll = 0;
    machine().keys = {'q', 'r'};
    run({"-M"});
    EXPECT_EQ(machine().calls, (std::vector<Call>{Call::graphics_mode, Call::registers,  // the ramp
                                                  Call::delay, Call::registers,          // one frame
                                                  Call::read_key, Call::text_mode}));
    EXPECT_EQ(machine().delays, (std::vector<uint16_t>{60}));
    EXPECT_EQ(machine().keys_read, (std::vector<uint8_t>{'q'}));
    EXPECT_EQ(machine().keys.size(), 1u);  // later keys stay pending
}

TEST_F(Run, ExtendedKeyIsTakenWhole)
{
    machine().key_at_poll = 0;
    // The 0 announces an extended key, so 72 has to be read along with it, while 'a' stays queued.
    machine().keys = {0, 72, 'a'};
    run({});
    EXPECT_EQ(machine().keys_read, (std::vector<uint8_t>{0, 72}));
    EXPECT_EQ(machine().keys, (std::deque<uint8_t>{'a'}));
}

TEST_F(Run, AnimatesUntilTheKeyWithEveryFrameUploaded)
{
    // The picture takes 37,205 polls; the loop's polls come after.
    machine().key_at_poll = 37205 + 10;
    machine().keys = {' '};
    machine().keep_uploads = true;
    run({"-S", "-3"});
    // One upload for the ramp, then one a frame: the key shows at the loop's tenth poll, after ten
    // frames.
    EXPECT_EQ(machine().uploads, 1 + 10);
    EXPECT_EQ(machine().delays, std::vector<uint16_t>(10, 150));
    // Upload f holds the ramp of -3 turned by 2f places.
    const auto& ramp = machine().upload_log[0];
    EXPECT_EQ(ramp[3 * 1 + 2], 6);
    // Entries 1 to 192 turn as a ring: in frame 10, entry 180 holds ramp entry 1 + (179 + 20) %
    // 192 = 8.
    for (int f = 1; f <= 10; ++f)
        for (int i = 1; i <= 192; ++i)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(machine().upload_log[f][3 * i + c], ramp[3 * (1 + (i - 1 + 2 * f) % 192) + c])
                    << "frame " << f << " entry " << i;
}

TEST_F(Run, SeedIsTheLow16BitsOfTheClock)
{
    machine().clock = 0x12340000u + 77;
    machine().key_at_poll = 0;
    machine().keys = {'x'};
    run({"-9"});
    // Only the two corner draws: the third is the first frame's range end.
    ReferenceRandom ref(77);
    ref.draw();
    ref.draw();
    // A draw is at most 32767, so the scaled value stays within 0 to 191; a draw of 10982 gives
    // 64.
    EXPECT_EQ(range_end, 192 * ref.draw() / 32768);
}

TEST_F(Run, RandomModeDrawsAfterTheWholePicture)
{
    machine().clock = 4242;
    // The key shows at the loop's first poll, so a single frame makes a single range draw.
    machine().key_at_poll = 37205 + 1;
    machine().keys = {'x'};
    run({"-9"});
    ReferenceRandom ref(4242);
    for (int i = 0; i < 12198; ++i)
        ref.draw();
    EXPECT_EQ(range_end, 192 * ref.draw() / 32768);  // the 12,199th
    EXPECT_EQ(machine().uploads, 2);
}

}  // namespace
