#include "foundation/path_form.h"

#include <string.h>

#include <wincrypt.h>

#include "foundation/held_objects.h"

static int IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

static int IsOnlyDotsAndSpaces(const char* start, const char* end)
{
    for (const char* at = start; at < end; at++)
        if (*at != '.' && *at != ' ')
            return 0;
    return 1;
}

static char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

int IsDeviceNamePart(const char* start, const char* end)
{
    const char* base = start;
    while (base < end && *base != '.')
        base++;
    while (base > start && base[-1] == ' ')
        base--;
    size_t length = (size_t)(base - start);
    if (length < 3 || length > 7)
        return 0;
    char upper[8];
    for (size_t i = 0; i < length; i++)
        upper[i] = UpperAscii(start[i]);
    upper[length] = 0;
    static const char* const whole[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* name : whole)
        if (strcmp(upper, name) == 0)
            return 1;
    if (length != 4 || (memcmp(upper, "COM", 3) != 0 && memcmp(upper, "LPT", 3) != 0))
        return 0;
    // Windows counts the superscript digits of the ANSI code page as digits.
    unsigned char digit = (unsigned char)upper[3];
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

int IsPlainNamePart(const char* start, const char* end)
{
    for (const char* at = start; at < end; at++) {
        unsigned char c = (unsigned char)*at;
        if (c < 0x20 || strchr(":*?<>|\"", c))
            return 0;
    }
    return !IsDeviceNamePart(start, end);
}

// The text being built, with the length of its root ("X:" or
// "\\server\share"), which ".." never takes away.
struct FormBuilder {
    char Text[MAX_PATH];
    size_t Length;
    size_t RootLength;
};

// Appends a backslash and the part (start to end, trailing dots and spaces
// already gone). 0 when it would not fit.
static int AppendPart(FormBuilder* form, const char* start, const char* end)
{
    size_t length = (size_t)(end - start);
    if (form->Length + 1 + length >= MAX_PATH)
        return 0;
    form->Text[form->Length++] = '\\';
    memcpy(form->Text + form->Length, start, length);
    form->Length += length;
    form->Text[form->Length] = 0;
    return 1;
}

static void DropLastPart(FormBuilder* form)
{
    while (form->Length > form->RootLength && form->Text[form->Length - 1] != '\\')
        form->Length--;
    if (form->Length > form->RootLength)
        form->Length--;
    form->Text[form->Length] = 0;
}

// The next part of *cursor (separators before it skipped) as start and
// end; 0 at the end of the text.
static int NextPart(const char** cursor, const char** start, const char** end)
{
    const char* p = *cursor;
    while (IsSeparator(*p))
        p++;
    if (!*p)
        return 0;
    *start = p;
    while (*p && !IsSeparator(*p))
        p++;
    *end = p;
    *cursor = p;
    return 1;
}

// The end of the part from start to end once Windows has dropped its
// trailing dots and spaces.
static const char* TrimmedEnd(const char* start, const char* end)
{
    while (end > start && (end[-1] == '.' || end[-1] == ' '))
        end--;
    return end;
}

// "\\server\share" from *cursor into form: both parts present and plain.
static int TakeShareRoot(const char** cursor, FormBuilder* form)
{
    form->Length = 1;
    form->Text[0] = '\\';
    for (int i = 0; i < 2; i++) {
        const char *start, *end;
        if (!NextPart(cursor, &start, &end) || IsOnlyDotsAndSpaces(start, end))
            return 0;
        end = TrimmedEnd(start, end);
        if (!IsPlainNamePart(start, end) || !AppendPart(form, start, end))
            return 0;
    }
    return 1;
}

// "X:" from *cursor, which must read "X:" and a separator.
static int TakeDriveRoot(const char** cursor, FormBuilder* form)
{
    const char* p = *cursor;
    char letter = UpperAscii(p[0]);
    if (letter < 'A' || letter > 'Z' || p[1] != ':' || !IsSeparator(p[2]))
        return 0;
    form->Text[0] = letter;
    form->Text[1] = ':';
    form->Text[2] = 0;
    form->Length = 2;
    *cursor = p + 2;
    return 1;
}

static int TakeRoot(const char** cursor, FormBuilder* form)
{
    const char* p = *cursor;
    if (IsSeparator(p[0]) && IsSeparator(p[1])) {
        // The "\\?\" and "\\.\" forms skip the normalisation done here; they
        // are read as the path they stand for.
        if ((p[2] == '?' || p[2] == '.') && IsSeparator(p[3])) {
            p += 4;
            if (_strnicmp(p, "UNC", 3) == 0 && IsSeparator(p[3])) {
                *cursor = p + 4;
                return TakeShareRoot(cursor, form);
            }
            *cursor = p;
            return TakeDriveRoot(cursor, form);
        }
        *cursor = p + 2;
        return TakeShareRoot(cursor, form);
    }
    return TakeDriveRoot(cursor, form);
}

int NormaliseFolderText(const char* folder, char* out)
{
    out[0] = 0;
    if (strnlen(folder, MAX_PATH) >= MAX_PATH)
        return 0;
    FormBuilder form;
    const char* cursor = folder;
    if (!TakeRoot(&cursor, &form))
        return 0;
    form.RootLength = form.Length;
    const char *start, *end;
    while (NextPart(&cursor, &start, &end)) {
        size_t length = (size_t)(end - start);
        if (length == 1 && start[0] == '.')
            continue;
        if (length == 2 && start[0] == '.' && start[1] == '.') {
            DropLastPart(&form);
            continue;
        }
        if (IsOnlyDotsAndSpaces(start, end))
            return 0;
        end = TrimmedEnd(start, end);
        if (!IsPlainNamePart(start, end) || !AppendPart(&form, start, end))
            return 0;
    }
    memcpy(out, form.Text, form.Length + 1);
    return 1;
}

int IsRootFolderForm(const char* folder)
{
    if (folder[0] && folder[1] == ':' && !folder[2])
        return 1;
    if (folder[0] != '\\' || folder[1] != '\\')
        return 0;
    const char* server = strchr(folder + 2, '\\');
    return !server || !strchr(server + 1, '\\');
}

// path with a backslash after a root form, which alone would name the
// current folder of the drive; into out (MAX_PATH bytes). 0 when too long.
static int OpenablePath(const char* path, char* out)
{
    size_t length = strnlen(path, MAX_PATH);
    size_t extra = IsRootFolderForm(path) ? 1 : 0;
    if (length + extra >= MAX_PATH)
        return 0;
    memcpy(out, path, length);
    if (extra)
        out[length++] = '\\';
    out[length] = 0;
    return 1;
}

// into out: the long form of the first prefixLength bytes of text, then the
// rest of text as it is. 1 when the system knew the prefix and it all fits.
static int JoinLongPrefix(const char* text, size_t prefixLength, char* out)
{
    char prefix[MAX_PATH];
    char longForm[MAX_PATH];
    char settled[MAX_PATH];
    memcpy(prefix, text, prefixLength);
    prefix[prefixLength] = 0;
    DWORD length = GetLongPathNameA(prefix, longForm, MAX_PATH);
    // The system's answer goes through the same rules as any other text.
    if (!length || length >= MAX_PATH || !NormaliseFolderText(longForm, settled))
        return 0;
    size_t settledLength = strlen(settled);
    size_t restLength = strlen(text + prefixLength);
    if (settledLength + restLength >= MAX_PATH)
        return 0;
    memcpy(out, settled, settledLength);
    memcpy(out + settledLength, text + prefixLength, restLength + 1);
    return 1;
}

int MakeComparableFolder(const char* folder, char* out)
{
    char text[MAX_PATH];
    if (!NormaliseFolderText(folder, text)) {
        out[0] = 0;
        return 0;
    }
    memcpy(out, text, strlen(text) + 1);
    // The deepest part that exists gets its long name (and every part above
    // it); the parts after it are new and stay as typed.
    for (size_t end = strlen(text); end > 0; end--) {
        if (text[end] != 0 && text[end] != '\\')
            continue;
        char saved = text[end];
        text[end] = 0;
        int root = IsRootFolderForm(text);
        text[end] = saved;
        if (root || JoinLongPrefix(text, end, out))
            return 1;
    }
    return 1;
}

// Upper-case copy of text into out (MAX_PATH bytes), in the ANSI code page.
static void UpperCopy(const char* text, char* out)
{
    lstrcpynA(out, text, MAX_PATH);
    CharUpperBuffA(out, (DWORD)strlen(out));
}

int IsAtOrBelowFolder(const char* path, const char* folder)
{
    char upperPath[MAX_PATH];
    char upperFolder[MAX_PATH];
    UpperCopy(path, upperPath);
    UpperCopy(folder, upperFolder);
    size_t length = strlen(upperFolder);
    return length && strncmp(upperPath, upperFolder, length) == 0
           && (upperPath[length] == 0 || upperPath[length] == '\\');
}

int GetHandleIdentity(HANDLE handle, FileIdentity* identity)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information))
        return 0;
    identity->Volume = information.dwVolumeSerialNumber;
    identity->IndexHigh = information.nFileIndexHigh;
    identity->IndexLow = information.nFileIndexLow;
    return 1;
}

int GetPathIdentity(const char* path, FileIdentity* identity)
{
    char openable[MAX_PATH];
    if (!OpenablePath(path, openable))
        return 0;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = CreateFileA(openable, FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    int known = GetHandleIdentity(handle, identity);
    CloseHandle(handle);
    return known;
}

int SameIdentity(const FileIdentity* a, const FileIdentity* b)
{
    return a->Volume == b->Volume && a->IndexHigh == b->IndexHigh && a->IndexLow == b->IndexLow;
}

// The folders whose identity a check has compared already: the protected
// folders share most of the folders above them (the drive, the profile).
enum { gcComparedFolders = 64 };
struct ComparedFolders {
    int Count;
    char Paths[gcComparedFolders][MAX_PATH];
};

// 1 when path was compared before; otherwise notes it (while there is room).
static int AlreadyCompared(ComparedFolders* compared, const char* path)
{
    for (int i = 0; i < compared->Count; i++)
        if (lstrcmpiA(compared->Paths[i], path) == 0)
            return 1;
    if (compared->Count < gcComparedFolders)
        lstrcpynA(compared->Paths[compared->Count++], path, MAX_PATH);
    return 0;
}

int FolderCoversAnyProtected(const char* folder, const char* const* protectedFolders, int count)
{
    for (int i = 0; i < count; i++)
        if (protectedFolders[i][0] && IsAtOrBelowFolder(protectedFolders[i], folder))
            return 1;
    // A folder that is not there holds nothing, under any name.
    FileIdentity candidate;
    if (!GetPathIdentity(folder, &candidate))
        return 0;
    static ComparedFolders compared;
    compared.Count = 0;
    for (int i = 0; i < count; i++) {
        char walk[MAX_PATH];
        lstrcpynA(walk, protectedFolders[i], MAX_PATH);
        while (walk[0] && !AlreadyCompared(&compared, walk)) {
            FileIdentity above;
            if (GetPathIdentity(walk, &above) && SameIdentity(&candidate, &above))
                return 1;
            char* backslash = strrchr(walk, '\\');
            if (IsRootFolderForm(walk) || !backslash)
                break;
            *backslash = 0;
        }
    }
    return 0;
}

int FolderCoversProtected(const char* folder, const char* protectedFolder)
{
    return FolderCoversAnyProtected(folder, &protectedFolder, 1);
}

int HandleIsAtPath(HANDLE handle, const char* intended)
{
    char meant[MAX_PATH];
    return MakeComparableFolder(intended, meant) && HeldIsAtPath(handle, meant);
}

int FillWithRandomBytes(BYTE* bytes, DWORD count)
{
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
        return 0;
    BOOL filled = CryptGenRandom(provider, count, bytes);
    CryptReleaseContext(provider, 0);
    return filled ? 1 : 0;
}

int MakeRandomName(const char* prefix, const char* suffix, char* name)
{
    static const char digits[] = "0123456789abcdef";
    enum { randomBytes = 16 };
    name[0] = 0;
    BYTE random[randomBytes];
    size_t prefixLength = strlen(prefix);
    size_t suffixLength = strlen(suffix);
    if (prefixLength + 2 * randomBytes + suffixLength >= MAX_PATH || !FillWithRandomBytes(random, randomBytes))
        return 0;
    memcpy(name, prefix, prefixLength);
    char* at = name + prefixLength;
    for (BYTE byte : random) {
        *at++ = digits[byte >> 4];
        *at++ = digits[byte & 15];
    }
    memcpy(at, suffix, suffixLength + 1);
    return 1;
}
