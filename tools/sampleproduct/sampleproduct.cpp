// Writes the sample trees the payload libraries are built from, the same
// bytes and times on every run:
//
//   sampleproduct product DIR        the sample product (without its programs,
//                                    which the win32 build adds)
//   sampleproduct addon DIR          the add-on pack
//   sampleproduct bench DIR [SEED]   about 720 files and 120 MB for benchmarks
//
// DIR must be missing or empty, so that a mistyped path never mixes the
// sample into other files. It prints nothing unless it fails.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 2024-03-01 12:00:00 UTC; each file is a minute later than the previous
// one, so that tests can tell the files' times apart.
constexpr time_t kFirstTime = 1709294400;

struct Writer {
    fs::path root;
    time_t nextTime = kFirstTime;
    bool ok = true;

    void Put(const std::string& name, const std::string& contents) {
        fs::path path = root / name;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary);
        out << contents;
        out.close();
        timespec times[2] = {{nextTime, 0}, {nextTime, 0}};
        if (ec || !out || utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
            std::fprintf(stderr, "sampleproduct: cannot write %s\n", path.c_str());
            ok = false;
        }
        nextTime += 60;
    }
};

// splitmix64, seeded from the file's name so that a file's bytes do not
// depend on which files were written before it.
struct Random {
    uint64_t state;
    Random(const std::string& name, uint64_t seed) : state(seed) {
        for (unsigned char c : name) state = (state ^ c) * 0x100000001B3ull;
    }
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t Below(uint64_t limit) { return Next() % limit; }
};

// A picture's worth of bytes that deflate shortens only by a few per cent,
// as it does real JPEG data: uniform noise with one byte in eight forced to
// zero.
std::string Picture(const std::string& name, size_t size, uint64_t seed) {
    static const char kHeader[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00";
    std::string bytes(kHeader, sizeof kHeader - 1);
    Random random(name, seed);
    while (bytes.size() + 2 < size) {
        uint64_t value = random.Next();
        bytes.push_back((value & 0x700) == 0 ? '\0' : static_cast<char>(value));
    }
    bytes += "\xFF\xD9";
    return bytes;
}

// Readable text that compresses well.
std::string Prose(const std::string& name, size_t size, uint64_t seed) {
    static const char* const kWords[] = {
        "gallery", "light", "shadow", "lens", "scene", "model", "texture", "colour", "studio",
        "camera", "render", "template", "environment", "cloud", "reflection", "surface",
        "the", "a", "with", "of", "and", "for", "is", "each", "every"};
    Random random(name, seed);
    std::string text;
    size_t line = 0;
    while (text.size() < size) {
        text += kWords[random.Below(sizeof kWords / sizeof kWords[0])];
        if (++line % 12 == 0) {
            text += ".\r\n";
        } else {
            text += ' ';
        }
    }
    text.resize(size);
    return text;
}

// Model-like binary data: records of small integers and repeated floats,
// which deflate shortens by about half.
std::string Model(const std::string& name, size_t size, uint64_t seed) {
    Random random(name, seed);
    std::string bytes = "LVMODEL1";
    while (bytes.size() < size) {
        uint64_t value = random.Next();
        uint32_t record[4] = {static_cast<uint32_t>(value & 0xFFF), static_cast<uint32_t>((value >> 12) & 0xFF),
                              0x3F800000, static_cast<uint32_t>(value >> 40)};
        bytes.append(reinterpret_cast<const char*>(record), sizeof record);
    }
    bytes.resize(size);
    return bytes;
}

void Append16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value));
    out.push_back(static_cast<char>(value >> 8));
}

void Append32(std::string& out, uint32_t value) {
    Append16(out, value & 0xFFFF);
    Append16(out, value >> 16);
}

// A 32-bit icon image (BITMAPINFOHEADER, BGRA rows bottom-up, AND mask): a
// blue lens with a light rim on a transparent ground.
std::string IconImage(int size) {
    std::string image;
    Append32(image, 40);
    Append32(image, size);
    Append32(image, size * 2);  // the colour rows and the mask rows
    Append16(image, 1);
    Append16(image, 32);
    Append32(image, 0);
    const int maskRow = (size + 31) / 32 * 4;
    Append32(image, size * size * 4 + maskRow * size);
    for (int i = 0; i < 4; ++i) Append32(image, 0);
    std::vector<bool> transparent(size * size);
    const double centre = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double dx = x - centre, dy = y - centre;
            double distance = std::sqrt(dx * dx + dy * dy) / (size / 2.0);
            unsigned char b = 0, g = 0, r = 0, a = 0;
            if (distance <= 1.0) {
                a = 255;
                bool rim = distance > 0.8;
                b = rim ? 240 : static_cast<unsigned char>(200 - 80 * distance);
                g = rim ? 230 : static_cast<unsigned char>(120 - 60 * distance);
                r = rim ? 220 : static_cast<unsigned char>(40 + 20 * distance);
            }
            transparent[y * size + x] = a == 0;
            image.push_back(static_cast<char>(b));
            image.push_back(static_cast<char>(g));
            image.push_back(static_cast<char>(r));
            image.push_back(static_cast<char>(a));
        }
    }
    for (int y = 0; y < size; ++y) {
        std::string row(maskRow, '\0');
        for (int x = 0; x < size; ++x) {
            if (transparent[y * size + x]) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        }
        image += row;
    }
    return image;
}

std::string Icon() {
    const int sizes[] = {16, 32, 48};
    std::vector<std::string> images;
    for (int size : sizes) images.push_back(IconImage(size));
    std::string icon;
    Append16(icon, 0);
    Append16(icon, 1);  // an icon, not a cursor
    Append16(icon, static_cast<uint32_t>(images.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        icon.push_back(static_cast<char>(sizes[i]));
        icon.push_back(static_cast<char>(sizes[i]));
        icon.push_back(0);  // no palette
        icon.push_back(0);
        Append16(icon, 1);
        Append16(icon, 32);
        Append32(icon, static_cast<uint32_t>(images[i].size()));
        Append32(icon, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const std::string& image : images) icon += image;
    return icon;
}

std::string Settings(const std::string& section, int lines) {
    std::string text = "[" + section + "]\r\n";
    for (int i = 1; i <= lines; ++i) {
        text += "Value" + std::to_string(i) + "=" + std::to_string(i * 37 % 101) + "\r\n";
    }
    return text;
}

void WriteProduct(Writer& out) {
    out.Put("ReadMe.txt", "Lumivane\r\n\r\n" + Prose("ReadMe.txt", 6000, 1) + "\r\n");
    out.Put("Licence.txt", Prose("Licence.txt", 9000, 1) + "\r\n");
    out.Put("Help/Lumivane.chm", "ITSF" + Prose("Help/Lumivane.chm", 150000, 1));
    out.Put("Data Root/System/Overlays/Icon.ico", Icon());
    out.Put("Data Root/System/Settings.ini", Settings("Lumivane", 40));
    out.Put("Data Root/System/Models/Studio Scene.mdl", Model("Studio Scene.mdl", 2700000, 1));
    // Too short for zlib to shorten: these three are the payload's stored blocks.
    static const char* const kTiny[][2] = {
        {"Data Root/System/Version.txt", "Lumivane 1.0.0 build 1024"},
        {"Data Root/System/Locale.txt", "language=en-GB;units=mm\r\n"},
        {"Data Root/System/Lighting/Default.txt", "Preset=Studio Softbox 1\r\n"},
    };
    for (const auto& tiny : kTiny) {
        if (std::strlen(tiny[1]) != 25) {
            std::fprintf(stderr, "sampleproduct: %s is not 25 bytes\n", tiny[0]);
            out.ok = false;
        }
        out.Put(tiny[0], tiny[1]);
    }
    out.Put("Data Root/System/Cache/Thumbnails.db", "");
    out.Put("Data Root/Gallery Configurations/Default.gcf", Settings("Default Gallery", 60));
    out.Put("Data Root/Gallery Configurations/Studio.gcf", Settings("Studio Gallery", 45));
    out.Put("Data Root/Gallery Templates/Basic Template.gtp", Settings("Basic Template", 30));
    out.Put("Data Root/Gallery Templates/Portrait Template.gtp", Settings("Portrait Template", 35));
    out.Put("Data Root/System/Lighting/Static Lighting/Daylight.lgt", Settings("Daylight", 20));
    out.Put("Data Root/System/Lighting/Static Lighting/Studio Softbox.lgt", Settings("Studio Softbox", 25));
    const size_t kPictureSizes[] = {310000, 270000, 345000, 290000};
    for (int i = 0; i < 4; ++i) {
        std::string name = "Data Root/Environments/Clouds/Clouds 0" + std::to_string(i + 1) + ".jpg";
        out.Put(name, Picture(name, kPictureSizes[i], 1));
    }
    for (int i = 0; i < 2; ++i) {
        std::string name = "Data Root/Environments/Sunset/Sunset 0" + std::to_string(i + 1) + ".jpg";
        out.Put(name, Picture(name, 240000 + 30000 * i, 1));
    }
}

void WriteAddOn(Writer& out) {
    for (int i = 0; i < 3; ++i) {
        std::string name = "Data Root/Environments/Desert/Desert 0" + std::to_string(i + 1) + ".jpg";
        out.Put(name, Picture(name, 200000 + 25000 * i, 1));
    }
    out.Put("Data Root/Environments/Desert/Desert.env", Settings("Desert", 25));
}

// About 720 files and 120 MB in the proportions of a real installation: a
// few large models, many incompressible pictures of 50 to 500 KB, many small
// texts, some empty files, folders four deep with spaces in their names.
void WriteBench(Writer& out, uint64_t seed) {
    Random sizes("bench sizes", seed);
    for (int i = 0; i < 3; ++i) {
        std::string name = "Data Root/System/Models/Scene " + std::to_string(i + 1) + ".mdl";
        out.Put(name, Model(name, (5 + 2 * i) * 1000000 + sizes.Below(500000), seed));
    }
    for (int i = 0; i < 8; ++i) {
        std::string name = "Data Root/System/Models/Parts/Part " + std::to_string(i + 1) + ".mdl";
        out.Put(name, Model(name, 500000 + sizes.Below(1000000), seed));
    }
    for (int i = 0; i < 300; ++i) {
        char name[128];
        std::snprintf(name, sizeof name, "Data Root/Environments/Outdoor Scenes/Set %02d/Image %03d.jpg", i / 20 + 1,
                      i + 1);
        out.Put(name, Picture(name, 50000 + sizes.Below(450001), seed));
    }
    for (int i = 0; i < 395; ++i) {
        static const char* const kFolders[] = {
            "Data Root/Gallery Templates/Template Group %d/Template %03d.gtp",
            "Data Root/Gallery Configurations/Configuration Group %d/Gallery %03d.gcf",
            "Data Root/System/Lighting/Static Lighting/Rig %d/Light %03d.lgt",
            "Data Root/System/Shaders/Shader Set %d/Shader %03d.txt",
            "Help/Topics/Chapter %d/Topic %03d.htm"};
        char name[128];
        std::snprintf(name, sizeof name, kFolders[i % 5], i % 7 + 1, i + 1);
        out.Put(name, Prose(name, 1000 + sizes.Below(39000), seed));
    }
    for (int i = 0; i < 15; ++i) {
        char name[128];
        std::snprintf(name, sizeof name, "Data Root/System/Cache/Slot %d/Entry %02d.db", i % 3 + 1, i + 1);
        out.Put(name, "");
    }
}

int Usage() {
    std::fputs("usage: sampleproduct product|addon DIR\n"
               "       sampleproduct bench DIR [SEED]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return Usage();
    const std::string kind = argv[1];
    if (kind != "product" && kind != "addon" && kind != "bench") return Usage();
    if (argc == 4 && kind != "bench") return Usage();
    uint64_t seed = 1;
    if (argc == 4) {
        char* end = nullptr;
        seed = std::strtoull(argv[3], &end, 10);
        if (*end != 0) return Usage();
    }

    Writer out;
    out.root = argv[2];
    std::error_code ec;
    if (fs::exists(out.root, ec) && !fs::is_empty(out.root, ec)) {
        std::fprintf(stderr, "sampleproduct: %s is not empty\n", argv[2]);
        return 1;
    }
    if (kind == "product") WriteProduct(out);
    if (kind == "addon") WriteAddOn(out);
    if (kind == "bench") WriteBench(out, seed);
    // Nothing to say on success: the build runs it for every sample tree.
    return out.ok ? 0 : 1;
}
