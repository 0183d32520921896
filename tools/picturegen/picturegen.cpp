// picturegen: renders the pictures the programs carry and writes them as the
// files the resource script embeds:
//
//   background.bmp  640 x 480, 8 bits per pixel, 256 colours (bitmap 123)
//   page.bmp        240 x 180, 8 bits per pixel, 256 colours (bitmap 117)
//   lumivane.ico    16, 32 and 48 pixels, 32 bits with alpha (icon group 101)
//
// Usage: picturegen OUTPUT_FOLDER   (the committed copies live in
// resources/pictures; rerun this to remake them after changing the scene).
//
// The scene is a small ray-traced landscape: a height-coloured terrain with a
// wireframe grid, three lit glossy spheres and an evening sky. It is colourful
// on purpose: the setup shows it grey first and colours it in row by row, and
// the difference has to be plain to see.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Serves both as a point or direction and as a colour, where x, y and z carry red, green and blue.
struct Vec {
    double x, y, z;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec Mul(Vec a, Vec b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec Normalise(Vec a) { return a * (1.0 / sqrt(Dot(a, a))); }
Vec Mix(Vec a, Vec b, double t) { return a * (1.0 - t) + b * t; }
double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
// Hermite ease between a and b: for a=0 and b=1, v=0.25 gives t=0.25 and 0.0625*2.5 = 0.15625, and
// v=0.5 gives 0.5.
double SmoothStep(double a, double b, double v)
{
    double t = Clamp01((v - a) / (b - a));
    return t * t * (3 - 2 * t);
}

struct Sphere {
    Vec centre;
    double radius;
    Vec colour;
    double gloss;  // share of reflected sky
};

// Points towards the light, with positive y up; used both for diffuse shading and as the direction
// of shadow rays.
const Vec LightDirection = Normalise({-0.55, 0.62, -0.35});
const double GridSpacing = 0.5;
// Limits the terrain march and marks where the haze reaches its strongest.
const double FarDistance = 38.0;

// Filled by PlaceSpheres before any rendering; Trace and InShadow both read it.
Sphere Spheres[3];

double TerrainHeight(double x, double z)
{
    // A sum of waves with amplitudes adding to at most 1.05.
    double h = 0.55 * sin(0.45 * x + 0.4) * cos(0.38 * z - 0.2) + 0.32 * sin(0.9 * x - 0.7 * z + 1.1) +
               0.12 * cos(1.7 * z + 0.6 * x) + 0.06 * sin(3.1 * x + 2.3 * z);
    // A flat-bottomed basin in front of the camera, where the spheres rest;
    // the hills rise behind it.
    double basin = SmoothStep(1.0, 8.0, sqrt(x * x * 0.6 + (z - 3.0) * (z - 3.0)));
    // Inside the basin (x=0, z=3) basin is 0, so the height is -0.35 + 0.25*h, almost flat; far
    // out basin is 1, so the full waves apply and the ground is lifted by up to 1.4 as z goes from
    // 6 to 22.
    return -0.35 + h * (0.25 + 0.75 * basin) + 1.4 * basin * SmoothStep(6.0, 22.0, z);
}

Vec TerrainNormal(double x, double z)
{
    const double e = 0.01;
    // Central differences over 2e; (-dx, 2e, -dz) is the cross product of the two tangents scaled
    // by 2e.
    double dx = TerrainHeight(x + e, z) - TerrainHeight(x - e, z);
    double dz = TerrainHeight(x, z + e) - TerrainHeight(x, z - e);
    return Normalise({-dx, 2 * e, -dz});
}

// Height colours of a scanned surface: deep blue valleys through green and
// yellow to red and white tops.
Vec HeightColour(double h)
{
    static const Vec stops[] = {
        {0.05, 0.10, 0.55}, {0.00, 0.55, 0.85}, {0.10, 0.75, 0.30}, {0.95, 0.85, 0.15},
        {0.95, 0.35, 0.10}, {0.80, 0.10, 0.35}, {0.95, 0.92, 0.95},
    };
    // Maps heights -0.9..2.0 onto 0..6 across the seven stops; h=0.55 gives (1.45/2.9)*6 = 3,
    // exactly stops[3], and any h from 2.0 up gives stops[6].
    double t = Clamp01((h + 0.9) / 2.9) * 6.0;
    int i = (int)t;
    if (i >= 6)
        return stops[6];
    return Mix(stops[i], stops[i + 1], t - i);
}

Vec SkyColour(Vec direction)
{
    // up saturates once direction.y reaches about 0.45.
    double up = Clamp01(direction.y * 2.2);
    Vec horizon = {0.98, 0.55, 0.35};
    Vec middle = {0.55, 0.30, 0.65};
    Vec top = {0.05, 0.06, 0.25};
    // Two gradient segments: horizon to middle over up 0..0.35, then middle to top over the rest.
    Vec sky = up < 0.35 ? Mix(horizon, middle, up / 0.35) : Mix(middle, top, (up - 0.35) / 0.65);
    double sun = Clamp01(Dot(direction, Normalise({0.35, 0.12, 1.0})));
    // A narrow power-60 sun disc plus a broad power-8 glow, both added in a warm tint.
    return sky + Vec{1.0, 0.75, 0.45} * (pow(sun, 60.0) * 0.9 + pow(sun, 8.0) * 0.25);
}

// Distance along the ray to the sphere, or -1.
double HitSphere(const Sphere& s, Vec origin, Vec direction)
{
    // The direction is taken as unit length, so the quadratic's leading term is 1 and b is half
    // the usual b.
    Vec oc = origin - s.centre;
    double b = Dot(oc, direction);
    double c = Dot(oc, oc) - s.radius * s.radius;
    double disc = b * b - c;
    if (disc < 0)
        return -1;
    // Only the nearer root is taken, so a ray that starts inside a sphere gets -1. Hits closer
    // than 1e-4 are dropped so that a ray leaving a surface does not hit it again.
    double t = -b - sqrt(disc);
    return t > 1e-4 ? t : -1;
}

// Marches the ray over the height field; distance, or -1 when it misses.
double HitTerrain(Vec origin, Vec direction)
{
    // Starts a little past the origin so that a ray leaving the ground does not stop at once.
    double t = 0.05;
    double previous = t;
    for (int step = 0; step < 400 && t < FarDistance; step++) {
        Vec p = origin + direction * t;
        double gap = p.y - TerrainHeight(p.x, p.z);
        // The ray went below the surface between previous and t; 24 bisections shrink that
        // interval by a factor of 2^24.
        if (gap < 0) {
            double low = previous, high = t;
            for (int i = 0; i < 24; i++) {
                double mid = 0.5 * (low + high);
                Vec q = origin + direction * mid;
                if (q.y - TerrainHeight(q.x, q.z) < 0)
                    high = mid;
                else
                    low = mid;
            }
            return 0.5 * (low + high);
        }
        previous = t;
        // The step is 0.45 of the vertical gap, at least 0.01, and grows by 1.5% per unit
        // travelled; at t=20 with gap 1 it is 0.45*1.3 = 0.585.
        t += std::max(0.01, gap * 0.45) * (1.0 + t * 0.015);
    }
    return -1;
}

bool InShadow(Vec point)
{
    // Only the spheres cast shadows; the terrain never shadows itself.
    for (const Sphere& s : Spheres) {
        if (HitSphere(s, point, LightDirection) > 0)
            return true;
    }
    return false;
}

// How much of a grid line covers this point, for a pixel footprint of the
// given width in world units.
double GridCoverage(double x, double z, double footprint)
{
    double width = std::max(0.012, footprint * 0.9);
    // Distance to the nearest grid line in world units: x=0.6 gives 1.2 - floor(1.7) = 0.2, times
    // 0.5 = 0.1.
    double fx = fabs(x / GridSpacing - floor(x / GridSpacing + 0.5)) * GridSpacing;
    double fz = fabs(z / GridSpacing - floor(z / GridSpacing + 0.5)) * GridSpacing;
    double line = std::max(1.0 - SmoothStep(0.0, width, fx), 1.0 - SmoothStep(0.0, width, fz));
    // Fade the grid into the haze before it turns into moire.
    return line * (1.0 - SmoothStep(0.5, 1.0, footprint / GridSpacing * 6.0));
}

Vec Trace(Vec origin, Vec direction, double pixelAngle, int depth)
{
    double nearest = 1e30;
    int sphereIndex = -1;
    // Nearest sphere hit first; the terrain wins only if it is hit even closer.
    for (int i = 0; i < 3; i++) {
        double t = HitSphere(Spheres[i], origin, direction);
        if (t > 0 && t < nearest) {
            nearest = t;
            sphereIndex = i;
        }
    }
    double terrainT = HitTerrain(origin, direction);
    bool terrain = terrainT > 0 && terrainT < nearest;
    if (sphereIndex < 0 && !terrain)
        return SkyColour(direction);

    if (terrain) {
        Vec p = origin + direction * terrainT;
        Vec n = TerrainNormal(p.x, p.z);
        double diffuse = std::max(0.0, Dot(n, LightDirection));
        // Only lit points cast a shadow ray, and a shadowed point keeps a quarter of its diffuse
        // light.
        if (diffuse > 0 && InShadow(p + n * 0.01))
            diffuse *= 0.25;
        Vec base = HeightColour(p.y);
        Vec colour = base * (0.28 + 0.82 * diffuse);
        // Distance times the angular size of a pixel approximates the pixel's width on the ground.
        double line = GridCoverage(p.x, p.z, terrainT * pixelAngle);
        colour = Mix(colour, Vec{0.85, 0.95, 1.0} * (0.55 + 0.45 * diffuse), line * 0.85);
        double haze = SmoothStep(8.0, FarDistance, terrainT);
        // Haze blends towards the sky colour just above the horizon, starting at distance 8 and
        // reaching 85% at FarDistance.
        return Mix(colour, SkyColour({direction.x, 0.02, direction.z}), haze * 0.85);
    }

    const Sphere& s = Spheres[sphereIndex];
    Vec p = origin + direction * nearest;
    Vec n = Normalise(p - s.centre);
    double diffuse = std::max(0.0, Dot(n, LightDirection));
    Vec half = Normalise(LightDirection - direction);
    double specular = pow(std::max(0.0, Dot(n, half)), 70.0);
    Vec reflected = Normalise(direction - n * (2 * Dot(direction, n)));
    // Reflections recurse for depth 0 and 1; at depth 2 the sky colour stands in. The 0.001 offset
    // moves the ray off the surface it starts on.
    Vec mirror = depth < 2 ? Trace(p + n * 0.001, reflected, pixelAngle, depth + 1) : SkyColour(reflected);
    // Head-on this is gloss, rising towards grazing angles to gloss + (1 - gloss)*0.6.
    double fresnel = s.gloss + (1 - s.gloss) * pow(1 - std::max(0.0, -Dot(direction, n)), 4.0) * 0.6;
    Vec colour = s.colour * (0.18 + 0.85 * diffuse);
    colour = Mix(colour, Mul(mirror, Vec{0.9, 0.9, 0.9}), fresnel);
    return colour + Vec{1, 1, 1} * specular * 0.9;
}

struct Camera {
    Vec eye, forward, right, up;
    double tanHalf;
};

Camera MakeCamera(Vec eye, Vec target, double fovDegrees)
{
    Camera c;
    c.eye = eye;
    c.forward = Normalise(target - eye);
    // right and up are built from world up, so the image stays level.
    c.right = Normalise(Cross({0, 1, 0}, c.forward));
    c.up = Cross(c.forward, c.right);
    // Tangent of half the vertical field of view; Render scales the horizontal extent by the
    // aspect ratio.
    c.tanHalf = tan(fovDegrees * 0.5 * M_PI / 180.0);
    return c;
}

// Renders width x height pixels, rows top first, red, green, blue in 0..1.
std::vector<Vec> Render(const Camera& c, int width, int height)
{
    const int samples = 3;
    std::vector<Vec> image((size_t)width * height);
    double aspect = (double)width / height;
    // Height of one pixel on the view plane at unit distance, used by Trace to size grid lines.
    double pixelAngle = 2 * c.tanHalf / height;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            Vec sum = {0, 0, 0};
            for (int sy = 0; sy < samples; sy++) {
                for (int sx = 0; sx < samples; sx++) {
                    // A 3x3 grid of subsamples per pixel; v is flipped so that row 0 is the top of
                    // the image.
                    double u = ((x + (sx + 0.5) / samples) / width * 2 - 1) * c.tanHalf * aspect;
                    double v = (1 - (y + (sy + 0.5) / samples) / height * 2) * c.tanHalf;
                    Vec d = Normalise(c.forward + c.right * u + c.up * v);
                    sum = sum + Trace(c.eye, d, pixelAngle, 0);
                }
            }
            // Average of the nine samples.
            image[(size_t)y * width + x] = sum * (1.0 / (samples * samples));
        }
    }
    return image;
}

void PlaceSpheres()
{
    Spheres[0] = {{-1.5, 0, 3.0}, 0.75, {0.90, 0.12, 0.10}, 0.15};
    Spheres[1] = {{0.6, 0, 4.6}, 1.0, {0.10, 0.35, 0.95}, 0.30};
    Spheres[2] = {{2.1, 0, 2.4}, 0.55, {1.00, 0.72, 0.10}, 0.45};
    for (Sphere& s : Spheres)
        s.centre.y = TerrainHeight(s.centre.x, s.centre.z) + s.radius * 0.92;
}

// --- Palette: median cut, refined by a few rounds of k-means -------------

struct Rgb {
    int r, g, b;
};

int ToByte(double v)
{
    // A gentle gamma so that the dark parts keep their detail.
    return (int)lround(pow(Clamp01(v), 1 / 1.15) * 255.0);
}

std::vector<Rgb> ToBytes(const std::vector<Vec>& image)
{
    std::vector<Rgb> out(image.size());
    for (size_t i = 0; i < image.size(); i++)
        out[i] = {ToByte(image[i].x), ToByte(image[i].y), ToByte(image[i].z)};
    return out;
}

// Takes pixels by value because splitting reorders them so that each box is a contiguous range.
std::vector<Rgb> MedianCut(std::vector<Rgb> pixels, int colours)
{
    struct Box {
        size_t begin, end;
    };
    std::vector<Box> boxes = {{0, pixels.size()}};
    // Returns the widest channel extent of the box and writes that channel to axis; ties go to the
    // lower channel, red first.
    auto range = [&](const Box& box, int* axis) {
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (size_t i = box.begin; i < box.end; i++) {
            int c[3] = {pixels[i].r, pixels[i].g, pixels[i].b};
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
        }
        int best = 0;
        for (int k = 1; k < 3; k++) {
            if (hi[k] - lo[k] > hi[best] - lo[best])
                best = k;
        }
        *axis = best;
        return hi[best] - lo[best];
    };
    while ((int)boxes.size() < colours) {
        int chosen = -1, chosenAxis = 0;
        double chosenScore = 0;
        for (size_t i = 0; i < boxes.size(); i++) {
            int axis;
            int r = range(boxes[i], &axis);
            // The score weights the extent by the square root of the pixel count, so extent 100
            // over 400 pixels scores 2000. Single-pixel and zero-extent boxes are never chosen,
            // and the loop stops when none is left to split.
            double score = (double)r * sqrt((double)(boxes[i].end - boxes[i].begin));
            if (boxes[i].end - boxes[i].begin > 1 && score > chosenScore) {
                chosen = (int)i;
                chosenAxis = axis;
                chosenScore = score;
            }
        }
        if (chosen < 0)
            break;
        Box box = boxes[chosen];
        auto key = [chosenAxis](const Rgb& c) { return chosenAxis == 0 ? c.r : chosenAxis == 1 ? c.g : c.b; };
        size_t middle = (box.begin + box.end) / 2;
        // Partitions the box around its middle index on the chosen channel, so each half keeps
        // half the pixels.
        std::nth_element(pixels.begin() + box.begin, pixels.begin() + middle, pixels.begin() + box.end,
                         [&](const Rgb& a, const Rgb& b) { return key(a) < key(b); });
        boxes[chosen] = {box.begin, middle};
        boxes.push_back({middle, box.end});
    }
    std::vector<Rgb> palette;
    for (const Box& box : boxes) {
        long sum[3] = {0, 0, 0};
        for (size_t i = box.begin; i < box.end; i++) {
            sum[0] += pixels[i].r;
            sum[1] += pixels[i].g;
            sum[2] += pixels[i].b;
        }
        long n = (long)(box.end - box.begin);
        // Each palette entry is the integer mean of its box.
        palette.push_back({(int)(sum[0] / n), (int)(sum[1] / n), (int)(sum[2] / n)});
    }
    // Pads with black so the palette always has exactly the requested count, which the bitmap
    // header relies on.
    while ((int)palette.size() < colours)
        palette.push_back({0, 0, 0});
    return palette;
}

int Nearest(const std::vector<Rgb>& palette, int r, int g, int b)
{
    int best = 0;
    long bestDistance = 1L << 40;
    for (size_t i = 0; i < palette.size(); i++) {
        long dr = r - palette[i].r, dg = g - palette[i].g, db = b - palette[i].b;
        // Weighted squared distance, with green counted most and blue least.
        long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = (int)i;
        }
    }
    return best;
}

void RefinePalette(std::vector<Rgb>& palette, const std::vector<Rgb>& pixels)
{
    // Four k-means rounds: each pixel goes to its nearest entry, then each entry moves to the mean
    // of its pixels; entries with no pixels stay as they are.
    for (int round = 0; round < 4; round++) {
        // Per entry: sums of red, green and blue, then a pixel count.
        std::vector<long> sum(palette.size() * 4, 0);
        for (const Rgb& p : pixels) {
            int i = Nearest(palette, p.r, p.g, p.b);
            sum[i * 4] += p.r;
            sum[i * 4 + 1] += p.g;
            sum[i * 4 + 2] += p.b;
            sum[i * 4 + 3]++;
        }
        for (size_t i = 0; i < palette.size(); i++) {
            if (long n = sum[i * 4 + 3])
                palette[i] = {(int)(sum[i * 4] / n), (int)(sum[i * 4 + 1] / n), (int)(sum[i * 4 + 2] / n)};
        }
    }
}

// Floyd-Steinberg, at half strength: enough to smooth the sky, not enough to
// make the grid lines noisy.
std::vector<uint8_t> Quantise(const std::vector<Rgb>& pixels, int width, int height,
                              const std::vector<Rgb>& palette)
{
    std::vector<uint8_t> indices(pixels.size());
    // Two rows of error, each width+2 cells so that cell x+1 holds pixel x and the neighbours x-1
    // and x+1 never fall outside.
    std::vector<double> error((size_t)(width + 2) * 2 * 3, 0.0);
    for (int y = 0; y < height; y++) {
        // The rows swap roles by parity, and the next row is cleared before it collects error.
        double* current = &error[(size_t)(y % 2) * (width + 2) * 3];
        double* next = &error[(size_t)((y + 1) % 2) * (width + 2) * 3];
        for (int i = 0; i < (width + 2) * 3; i++)
            next[i] = 0;
        for (int x = 0; x < width; x++) {
            const Rgb& p = pixels[(size_t)y * width + x];
            double want[3] = {p.r + current[(x + 1) * 3], p.g + current[(x + 1) * 3 + 1],
                              p.b + current[(x + 1) * 3 + 2]};
            int c[3];
            for (int k = 0; k < 3; k++)
                c[k] = (int)lround(std::max(0.0, std::min(255.0, want[k])));
            int index = Nearest(palette, c[0], c[1], c[2]);
            indices[(size_t)y * width + x] = (uint8_t)index;
            int got[3] = {palette[index].r, palette[index].g, palette[index].b};
            for (int k = 0; k < 3; k++) {
                // Half strength: wanting 100 and getting 92 gives e=4, spread as 1.75 to the right
                // and 0.75, 1.25 and 0.25 to the row below.
                double e = (want[k] - got[k]) * 0.5;
                current[(x + 2) * 3 + k] += e * 7 / 16;
                next[x * 3 + k] += e * 3 / 16;
                next[(x + 1) * 3 + k] += e * 5 / 16;
                next[(x + 2) * 3 + k] += e * 1 / 16;
            }
        }
    }
    return indices;
}

// --- Files ---------------------------------------------------------------

void Put16(std::vector<uint8_t>& out, unsigned v)
{
    // Little-endian, low byte first.
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutInfoHeader(std::vector<uint8_t>& out, int width, int height, int bits, uint32_t imageSize, int colours)
{
    // A 40-byte BITMAPINFOHEADER: the size, then width and height, one plane, the bit depth,
    // compression, image size, resolution and the colour count.
    Put32(out, 40);
    Put32(out, (uint32_t)width);
    Put32(out, (uint32_t)height);
    Put16(out, 1);
    Put16(out, (unsigned)bits);
    Put32(out, 0);  // BI_RGB
    Put32(out, imageSize);
    Put32(out, 2835);  // 72 dots per inch
    Put32(out, 2835);
    Put32(out, (uint32_t)colours);
    Put32(out, 0);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "picturegen: cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a short write, and the failure is reported once.
    ok = fclose(f) == 0 && ok;
    if (!ok)
        fprintf(stderr, "picturegen: cannot write %s\n", path.c_str());
    return ok;
}

bool WritePalettedBitmap(const std::string& path, const std::vector<Vec>& image, int width, int height)
{
    std::vector<Rgb> pixels = ToBytes(image);
    std::vector<Rgb> palette = MedianCut(pixels, 256);
    RefinePalette(palette, pixels);
    std::vector<uint8_t> indices = Quantise(pixels, width, height, palette);

    // Rows are padded to a multiple of 4 bytes, so a width of 641 would need 644.
    int stride = (width + 3) & ~3;
    uint32_t imageSize = (uint32_t)(stride * height);
    // The 14-byte file header, the 40-byte info header and 256 four-byte palette entries come to
    // 1078 bytes before the pixels.
    uint32_t offset = 14 + 40 + 256 * 4;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageSize);
    Put32(out, 0);
    Put32(out, offset);
    PutInfoHeader(out, width, height, 8, imageSize, 256);
    // Palette entries are stored blue, green, red, then a zero byte.
    for (const Rgb& c : palette) {
        out.push_back((uint8_t)c.b);
        out.push_back((uint8_t)c.g);
        out.push_back((uint8_t)c.r);
        out.push_back(0);
    }
    // A positive height means rows are stored bottom first.
    for (int y = height - 1; y >= 0; y--) {
        for (int x = 0; x < stride; x++)
            out.push_back(x < width ? indices[(size_t)y * width + x] : 0);
    }
    return WriteFile(path, out);
}

// The icon: a glossy sphere resting on a tilted wireframe tile.
std::vector<uint8_t> RenderIconImage(int size)
{
    // 4x4 subsamples per pixel; alpha counts how many of them hit the sphere or the tile.
    const int samples = 4;
    std::vector<uint8_t> bgra((size_t)size * size * 4);
    Vec light = Normalise({-0.5, 0.7, 0.6});
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            Vec sum = {0, 0, 0};
            double alpha = 0;
            for (int sy = 0; sy < samples; sy++) {
                for (int sx = 0; sx < samples; sx++) {
                    double u = (x + (sx + 0.5) / samples) / size * 2 - 1;
                    double v = 1 - (y + (sy + 0.5) / samples) / size * 2;
                    // Sphere of radius 0.62 centred slightly above the middle.
                    double dx = u / 0.62, dy = (v - 0.12) / 0.62;
                    double r2 = dx * dx + dy * dy;
                    if (r2 <= 1) {
                        // An orthographic view of a hemisphere, whose normal z faces the viewer.
                        Vec n = {dx, dy, sqrt(1 - r2)};
                        double diffuse = std::max(0.0, Dot(n, light));
                        // Highlight from the half vector between the light and the view direction
                        // (0, 0, 1).
                        double shine = pow(std::max(0.0, Dot(n, Normalise(light + Vec{0, 0, 1}))), 40.0);
                        Vec base = Mix(Vec{0.05, 0.25, 0.85}, Vec{0.1, 0.8, 0.95}, Clamp01(dy * 0.5 + 0.5));
                        sum = sum + base * (0.25 + 0.8 * diffuse) + Vec{1, 1, 1} * shine;
                        alpha += 1;
                        continue;
                    }
                    // The tile: a flattened diamond below the sphere with grid lines.
                    double tx = u, ty = (v + 0.55) / 0.38;
                    // Axes rotated 45 degrees, so limits on |a| and |b| give a diamond, flattened
                    // by the vertical stretch on ty.
                    double a = tx + ty, b = tx - ty;
                    if (fabs(a) <= 0.95 && fabs(b) <= 0.95) {
                        double ga = fabs(a * 2 - floor(a * 2 + 0.5));
                        double gb = fabs(b * 2 - floor(b * 2 + 0.5));
                        // Lines fall every 0.5 in a and b, plus a border wherever |a| or |b|
                        // passes 0.86.
                        bool line = std::min(ga, gb) < 0.09 || fabs(a) > 0.86 || fabs(b) > 0.86;
                        sum = sum + (line ? Vec{1.0, 0.62, 0.12} : Vec{0.35, 0.12, 0.45});
                        alpha += 1;
                    }
                }
            }
            double n = samples * samples;
            uint8_t* px = &bgra[((size_t)(size - 1 - y) * size + x) * 4];  // bottom row first
            double a = alpha / n;
            // The colour is averaged over covered subsamples only, so edge pixels keep full colour
            // and alpha carries the coverage.
            Vec c = alpha > 0 ? sum * (1.0 / alpha) : Vec{0, 0, 0};
            // Premultiplication is not used in icons; plain colour with alpha.
            px[0] = (uint8_t)ToByte(c.z);
            px[1] = (uint8_t)ToByte(c.y);
            px[2] = (uint8_t)ToByte(c.x);
            // 12 of 16 subsamples covered gives 0.75, which is 191.
            px[3] = (uint8_t)lround(a * 255);
        }
    }
    return bgra;
}

bool WriteIcon(const std::string& path)
{
    const int sizes[] = {16, 32, 48};
    std::vector<std::vector<uint8_t>> images;
    for (int size : sizes) {
        std::vector<uint8_t> bgra = RenderIconImage(size);
        // Mask rows are padded to 32 bits: 4 bytes for sizes 16 and 32, 8 bytes for 48.
        int maskStride = ((size + 31) / 32) * 4;
        std::vector<uint8_t> image;
        // An icon image's header gives twice the height, because the colour rows and the mask rows
        // are counted together.
        PutInfoHeader(image, size, size * 2, 32, (uint32_t)(bgra.size() + maskStride * size), 0);
        image.insert(image.end(), bgra.begin(), bgra.end());
        for (int y = 0; y < size; y++) {
            std::vector<uint8_t> row(maskStride, 0);
            for (int x = 0; x < size; x++) {
                // bgra is already bottom row first, so the mask rows follow the same order; a set
                // bit marks a fully transparent pixel.
                if (bgra[((size_t)y * size + x) * 4 + 3] == 0)
                    row[x / 8] |= (uint8_t)(0x80 >> (x % 8));
            }
            image.insert(image.end(), row.begin(), row.end());
        }
        images.push_back(image);
    }
    std::vector<uint8_t> out;
    // Icon directory: a reserved zero, type 1, then the image count.
    Put16(out, 0);
    Put16(out, 1);  // icon
    Put16(out, (unsigned)images.size());
    // The images follow a 6-byte header and one 16-byte entry per image, one after another.
    uint32_t offset = 6 + 16 * (uint32_t)images.size();
    for (size_t i = 0; i < images.size(); i++) {
        // Width and height each fit in one byte, since the largest size is 48.
        out.push_back((uint8_t)sizes[i]);
        out.push_back((uint8_t)sizes[i]);
        out.push_back(0);  // no colour table
        out.push_back(0);
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, (uint32_t)images[i].size());
        Put32(out, offset);
        offset += (uint32_t)images[i].size();
    }
    for (const std::vector<uint8_t>& image : images)
        out.insert(out.end(), image.begin(), image.end());
    return WriteFile(path, out);
}

}  // namespace

int main(int argc, char** argv)
{
    // Exits with 2 for a usage error and 1 if any file could not be written.
    if (argc != 2) {
        fprintf(stderr, "usage: picturegen OUTPUT_FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    PlaceSpheres();

    Camera wide = MakeCamera({0.2, 1.9, -4.2}, {0.4, 0.2, 4.0}, 52);
    Camera close = MakeCamera({-2.6, 1.6, -0.4}, {0.3, 0.1, 3.6}, 46);
    bool ok = WritePalettedBitmap(folder + "/background.bmp", Render(wide, 640, 480), 640, 480);
    // Each write call comes before && ok, so every file is attempted even after an earlier
    // failure.
    ok = WritePalettedBitmap(folder + "/page.bmp", Render(close, 240, 180), 240, 180) && ok;
    ok = WriteIcon(folder + "/lumivane.ico") && ok;
    return ok ? 0 : 1;
}
