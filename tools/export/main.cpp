// huewave-export: huewave's pictures and animations as files to share.
#include <cstdio>

#include <CLI/CLI.hpp>

#include "export_run.h"
#include "output_file.h"

static const char* const description =
    "Makes huewave's picture and its palette animation into files, with the program's own\n"
    "generator, ramp and cycler, so that what is written is what huewave shows.";

// CLI11 prints this below the option list of --help. Its figures are plain text, not computed: the
// 70 refreshes a second, the 96-frame turn, the 4 GiB bound and the exit codes must be edited by
// hand when the code behind them changes.
static const char* const footer =
    "A picture comes from a seed (what huewave paints when its clock reads that number) or\n"
    "from a picture file. Under -9 the random range ends follow the picture's own draws\n"
    "when generated; a loaded picture draws them from --seed N (default 0).\n"
    "\n"
    "Animations play at the speed of huewave's window: it refreshes 70 times a\n"
    "second, and a frame stays 1 refresh by default and under -F, 5 under -M and 11\n"
    "under -S. One turn of the ring (96 frames) lasts 96/70 s by default. MP4, WebM,\n"
    "WebP and APNG keep every frame: WebP to the nearest 1/1000 s, APNG exactly.\n"
    "WebP and APNG are lossless and loop for ever, as the GIF does.\n"
    "\n"
    "Examples:\n"
    "  huewave-export --seed 1234 --gif plasma.gif\n"
    "  huewave-export --seed 1234 --mp4 plasma.mp4 --webm plasma.webm\n"
    "  huewave-export --seed 1234 --webp plasma.webp --apng plasma.png\n"
    "  huewave-export --seed 1234 --mp4 - | ffplay -\n"
    "  huewave-export --seed 1234 --options \"-3 -M\" --gif slow.gif --scale 2 --aspect\n"
    "  huewave-export --picture HUEWAVE.DTA --frames 48 --png half-turn.png\n"
    "\n"
    "Outputs: - is standard output, written as a stream (an MP4 in fragments). A\n"
    "file named is replaced whole, keeping its mode; a symbolic link's file is\n"
    "written and the link kept; a character device (a terminal, /dev/null) is\n"
    "written in place. A file with other hard links, a FIFO, socket, directory or\n"
    "block device is refused, as are two outputs naming one file, outputs that\n"
    "could take more than 4 GiB, and videos whose encoders would need more memory\n"
    "than is free. Interrupted, nothing is left behind. A setting that no output\n"
    "takes (--crf with only a GIF) is said in a line, and the run goes on.\n"
    "\n"
    "Exit status: 0 when every file was written, 1 when one could not be (none is\n"
    "left behind), 2 for a bad command line.";

// Numbers are decimal, leading zeros and all: CLI11 alone would read 010
// as octal and 0x10 as hexadecimal.
static const CLI::Validator decimal(
    [](std::string& text) -> std::string {
        // The nine-digit bound keeps stol in range whatever the width of long, since 999999999
        // fits in 32 bits, so it cannot throw here. A sign or a space fails the digit test, so
        // "-5" is refused.
        bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
        if (digits)
            text = std::to_string(std::stol(text));  // what the number option then reads
        // An empty result tells CLI11 that the text is valid; anything else is the error it
        // reports.
        return digits ? "" : "'" + text + "' is not a decimal number";
    },
    "", "DECIMAL");

// Binds the options to fields of the request, lets CLI11 fill them in, then settles where the
// picture comes from. The options hold references to r and seed, so the parse has to happen here,
// while both locals exist. Help, version and errors all leave as exceptions, which main sorts out.
static ExportRequest parse_command_line(CLI::App& app, int argc, char** argv)
{
    ExportRequest r;
    int seed = 0;
    // CLI11 runs a transform before the checks, so Range sees the text that decimal has rewritten:
    // 0100 arrives as 100. The seed is held as an int so that 70000 is refused here; put straight
    // into 16 bits it would wrap to 4464.
    auto seed_option = app.add_option("--seed", seed,
                                      "Generate the picture from this seed, 0..65535;\n"
                                      "with --picture, seed the -9 ranges (default 0)")
                           ->transform(decimal)
                           ->check(CLI::Range(0, 65535))
                           ->type_name("N");
    auto picture_option = app.add_option("--picture", r.source.path,
                                         "Load this picture file (64,000 bytes; a shorter one leaves the rest black)")
                              ->type_name("FILE");
    // The quoted words arrive as one argument, and allow_extra_args(false) ends the option after
    // it, so a word that follows is not taken as more of the value.
    app.add_option("--options", r.options, "huewave's own options, e.g. \"-3 -9 -M\" (no picture path)")
        ->type_name("\"WORDS\"")
        ->allow_extra_args(false);
    // The 96 that the help gives for a GIF or video is not filled in here; without --frames the
    // field keeps the value it has in a fresh ExportRequest.
    app.add_option("--frames", r.frames,
                   "Animate N frames first: the PNG shows frame N,\n"
                   "a GIF or video frames 1..N (default 0, or 96\n"
                   "with a GIF or video: one turn of the ring)")
        ->transform(decimal)
        ->check(CLI::Range(0, max_frames))
        ->type_name("N");
    app.add_option("--png", r.png, "Write the screen after the frames as an RGB PNG")->type_name("OUT.png");
    app.add_option("--gif", r.gif,
                   "Write frames 1..N as an endlessly looping GIF\n"
                   "at huewave's speed: a GIF frame lasts 2/100 s\n"
                   "or more, so where huewave is faster frames\n"
                   "are dropped evenly (a turn lasts 96/70 s)")
        ->type_name("OUT.gif");
    app.add_flag("--every-frame", r.every_frame,
                 "Keep every frame in the GIF, each at least\n"
                 "2/100 s: slower than huewave by default");
    app.add_option("--webp", r.webp,
                   "Write frames 1..N as a lossless animated WebP,\n"
                   "looping for ever, at huewave's speed to the\n"
                   "millisecond; the size of the GIF")
        ->type_name("OUT.webp");
    app.add_option("--apng", r.apng,
                   "Write frames 1..N as an animated PNG, looping\n"
                   "for ever, at exactly huewave's speed; the size\n"
                   "of the GIF")
        ->type_name("OUT.png");
    app.add_option("--mp4", r.mp4,
                   "Write frames 1..N as H.264 video in MP4 at\n"
                   "huewave's speed: 70 frames a second, 14 under\n"
                   "-M, 6.4 under -S; 1280x960 unless --scale is\n"
                   "given")
        ->type_name("OUT.mp4");
    app.add_option("--webm", r.webm, "Write frames 1..N as VP9 video in WebM, as --mp4")->type_name("OUT.webm");
    // One value serves both encoders, so the range is the wider of the two: 60 passes here even
    // beside --mp4, while --mp4-crf stops at 51.
    app.add_option("--crf", r.crf,
                   "Video quality, lower is finer and larger:\n"
                   "0..51 for MP4 (default 18), 0..63 for WebM\n"
                   "(default 31)")
        ->transform(decimal)
        ->check(CLI::Range(0, 63))
        ->type_name("N");
    app.add_option("--mp4-crf", r.mp4_crf, "The MP4's quality alone, over --crf")
        ->transform(decimal)
        ->check(CLI::Range(0, 51))
        ->type_name("N");
    app.add_option("--webm-crf", r.webm_crf, "The WebM's quality alone, over --crf")
        ->transform(decimal)
        ->check(CLI::Range(0, 63))
        ->type_name("N");
    app.add_option("--dta", r.dta, "Write the picture file, byte for byte as huewave writes it")->type_name("OUT.dta");
    app.add_option("--scale", r.scale,
                   "Enlarge K times, nearest neighbour (default 1;\n"
                   "a video 4 at 4:3: 1280x960)")
        ->transform(decimal)
        ->check(CLI::Range(1, max_scale))
        ->type_name("K");
    app.add_flag("--aspect", r.aspect,
                 "Stretch to 4:3 as the screen shows it\n"
                 "(320x240 times K; a video is 4:3 already)");
    // The two literals are joined at compile time, so HUEWAVE_VERSION must be defined as a quoted
    // string.
    app.set_version_flag("--version", "huewave-export " HUEWAVE_VERSION, "Print the version and exit");

    app.parse(argc, argv);

    // Counting occurrences, not looking at values, tells a missing --seed from --seed 0. Both
    // options may be given together; the file is then loaded and the seed still passed on.
    // ValidationError is a ParseError, so main ends with status 2.
    if (seed_option->count() + picture_option->count() == 0)
        throw CLI::ValidationError("give --seed or --picture");
    r.source.generated = picture_option->count() == 0;
    r.source.seed = static_cast<uint16_t>(seed);
    return r;
}

int main(int argc, char** argv)
{
    CLI::App app(description, "huewave-export");
    app.footer(footer);
    ExportRequest request;
    // CallForHelp and CallForVersion derive from ParseError, so they have to be caught before it;
    // otherwise --help would come out as an error with status 2.
    try {
        request = parse_command_line(app, argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "huewave-export: %s (see --help)\n", e.what());
        return 2;
    }

    // These lines go to standard error because standard output may be carrying an exported file.
    for (const std::string& idle : idle_settings(request))
        std::fprintf(stderr, "huewave-export: %s\n", idle.c_str());
    remove_temporaries_on_signals();
    try {
        run_export(request);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "huewave-export: %s (see --help)\n", e.what());
        return 2;
    } catch (const ExportError& e) {
        // Any PendingFile the run held on the stack has been destroyed by now, and its uncommitted
        // temporary with it.
        std::fprintf(stderr, "huewave-export: %s\n", e.what());
        return 1;
    }
    return 0;
}
