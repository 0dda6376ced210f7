/* What SQLite alone costs for the rows a CSV import of the import
 * benchmark's sheet writes: the same rows, written into a store file the
 * program made (its schema, fixed rows and indices as they are), through
 * prepared statements in one transaction, by a program of plain C that
 * links nothing but SQLite. The import benchmarks time it as their floor.
 *
 *   bench_CSVImportFloor STORE SHEET DEVICE-ID
 *   bench_CSVImportFloor --polygons STORE SHEET DEVICE-ID LAYER DATE-TEXT
 *
 * The sheet is the benchmark's: a heading of GUID, NAME, GEOMETRY, WHEN and
 * custom columns ("Name:NUMBER" a number, any other a text), then one row a
 * WKT point or line. Each row becomes an item under one new category named
 * after the file (as the import makes it): a point a placemark with its
 * place row (and time), a line a polyline with its shape row; every custom
 * cell a value row holding the cell's bytes. GUIDs are made from the device
 * id and the item id; the dates are the time of the write. Exit status 0
 * when every row was written and committed.
 *
 * With --polygons it writes what a GDAL import of a polygon layer as a
 * folder writes instead: a feature class named after the layer (its
 * description the date text given) with one private property a field,
 * the folder, and a polygon of the class per feature with its shape row and
 * one value a field. That sheet is tab-separated, a heading of the fields
 * ("name:integer", "name:real" or "name:text"), then per feature its field
 * texts and its outer ring as "latitude longitude" pairs joined by ",". */

#include <sqlite3.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

/* Enum constants, because C does not accept a const int as the size of an array in a struct or
   with static storage. */
enum { kMaxColumns = 32, kMaxPoints = 4096 };

/* Numbers the import writes for the items it makes. */
static const int kPlacemarkPlaceType = 30;
static const int64_t kLabelColor = 1677721600;
static const int64_t kLineColor = 1677753087;
static const int64_t kFillColor = 838892287;
static const char* const kLineStyle = "{\"231\":1679037460, \"232\":1}";
static const int kValueTypeText = 1;
static const int kValueTypeNumber = 13;
static const int kPropertyTypeUserDefined = 2;

/* The texts point into the sheet's buffer and are not terminated, so each use needs the length
   beside it. They hold only as long as the buffer does. */
struct Cells {
    char* text[kMaxColumns];
    size_t length[kMaxColumns];
    int count;
};

/* Splits one record of the sheet at `*cursor` (quotes as CSV has them) into
 * cells written over the buffer in place; answers 0 at the end. */
static int readRecord(char** cursor, char* end, struct Cells* cells) {
    char* p = *cursor;
    if (p >= end)
        return 0;
    cells->count = 0;
    for (;;) {
        /* Unquoting only shortens a cell, so `out` never overtakes `p` and the cell can be written
           over itself: "a""b" with its quotes is six bytes and becomes the three bytes a"b. */
        char* out = p;
        char* start = p;
        if (p < end && *p == '"') {
            ++p;
            while (p < end) {
                if (*p == '"') {
                    /* A doubled quote stands for one quote and the cell goes on; a single one ends
                       it. Commas and line breaks inside the quotes are taken as text. */
                    if (p + 1 < end && p[1] == '"') {
                        *out++ = '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                *out++ = *p++;
            }
        } else {
            while (p < end && *p != ',' && *p != '\n' && *p != '\r')
                *out++ = *p++;
        }
        /* Cells past kMaxColumns are still read but not kept, so that the cursor reaches the end
           of the record all the same. */
        if (cells->count < kMaxColumns) {
            cells->text[cells->count] = start;
            cells->length[cells->count] = (size_t)(out - start);
            ++cells->count;
        }
        /* A comma always opens another cell, even at the end of a line: "a," gives two cells, the
           second empty. */
        if (p < end && *p == ',') {
            ++p;
            continue;
        }
        /* Takes "\r\n", "\n" or a lone "\r" as one line end. An empty line comes out as a single
           cell of length 0, which main skips. */
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
        break;
    }
    *cursor = p;
    return 1;
}

/* The lengths are compared first, as the cell has no terminator; a heading "NAME2" therefore does
   not pass for "NAME". */
static int sameText(const struct Cells* cells, int column, const char* text) {
    return cells->length[column] == strlen(text) &&
           strncmp(cells->text[column], text, cells->length[column]) == 0;
}

/* The pairs of a WKT POINT or LINESTRING as (latitude, longitude); answers
 * how many, 0 for anything else. */
static int readWKT(const char* text, size_t length, double* latlng, int* isLine) {
    /* strtod needs a terminated text, so the cell is copied here. One of 65536 bytes or more
       answers 0, which the caller treats as a failed row. */
    char buffer[65536];
    if (length >= sizeof buffer)
        return 0;
    memcpy(buffer, text, length);
    buffer[length] = 0;
    char* p = buffer;
    if (strncmp(p, "POINT", 5) == 0) {
        *isLine = 0;
        p += 5;
    } else if (strncmp(p, "LINESTRING", 10) == 0) {
        *isLine = 1;
        p += 10;
    } else {
        return 0;
    }
    /* "POINT(7 45)" and "POINT (7 45)" both read; a word in between, as in "POINT Z (", answers 0. */
    while (*p == ' ')
        ++p;
    if (*p++ != '(')
        return 0;
    int count = 0;
    /* With kMaxPoints pairs read and yet another comma, the loop ends and 0 is answered, so a
       longer line is refused and not cut short. */
    while (count < kMaxPoints) {
        char* next = NULL;
        double lng = strtod(p, &next);
        if (next == p)
            return 0;
        p = next;
        double lat = strtod(p, &next);
        if (next == p)
            return 0;
        p = next;
        /* WKT has longitude first, the store latitude first: "LINESTRING (7 45, 8 46)" gives 45,
           7, 46, 8 and a count of 2. */
        latlng[2 * count] = lat;
        latlng[2 * count + 1] = lng;
        ++count;
        while (*p == ' ')
            ++p;
        if (*p == ',') {
            ++p;
            continue;
        }
        /* Anything but a comma or the closing bracket after a pair, such as a third coordinate,
           makes the whole text unreadable. */
        return *p == ')' ? count : 0;
    }
    return 0;
}

/* "2020-05-01T10:00:00Z" as seconds since 1970; -1 when it does not read. */
static double readTime(const char* text, size_t length) {
    char buffer[64];
    if (length == 0 || length >= sizeof buffer)
        return -1;
    memcpy(buffer, text, length);
    buffer[length] = 0;
    struct tm when;
    /* Fields that sscanf does not fill must not hold stray values when timegm reads the struct. */
    memset(&when, 0, sizeof when);
    if (sscanf(buffer, "%d-%d-%dT%d:%d:%dZ", &when.tm_year, &when.tm_mon, &when.tm_mday,
               &when.tm_hour, &when.tm_min, &when.tm_sec) != 6)
        return -1;
    /* struct tm counts years from 1900 and months from 0, so 2020-05 becomes 120 and 4. timegm
       then takes the time as UTC, whatever the machine's time zone. */
    when.tm_year -= 1900;
    when.tm_mon -= 1;
    return (double)timegm(&when);
}

/* The stored coordinate list of a line: its header, then the points as
 * (latitude, longitude) little-endian doubles. */
static size_t coordinateBlob(const double* latlng, int count, int geometryType,
                             unsigned char* out) {
    /* Twelve bytes come before the points: these four with the geometry type last (2 for a line, 3
       for a polygon), the point count, and four zeros. `out` must have room for 12 + 16 * count
       bytes; two points take 44. */
    const unsigned char header[4] = {1, 0, 1, (unsigned char)geometryType};
    memcpy(out, header, 4);
    uint32_t n = (uint32_t)count;
    /* The count goes lowest byte first: 300 is written as 2C 01 00 00. */
    for (int i = 0; i < 4; ++i)
        out[4 + i] = (unsigned char)(n >> (8 * i));
    memset(out + 8, 0, 4);
    /* Copies the doubles as they lie in memory, so the blob is little-endian only on a
       little-endian machine. */
    memcpy(out + 12, latlng, sizeof(double) * 2 * (size_t)count);
    return 12 + sizeof(double) * 2 * (size_t)count;
}

static double now(void) {
    struct timeval tv;
    gettimeofday(&tv, NULL);
    return (double)tv.tv_sec + (double)tv.tv_usec / 1e6;
}

/* The one connection, used by all helpers below. It is null until the store is opened, which fail
   allows for. */
static sqlite3* gDB;

/* Always answers 0, so that a function can print and give up in one return. In main, `fail(...) ?
   0 : 1` therefore always gives exit status 1. Call it before another SQLite call replaces the
   message. */
static int fail(const char* what) {
    fprintf(stderr, "%s: %s\n", what, gDB ? sqlite3_errmsg(gDB) : "no database");
    return 0;
}

/* Answers NULL after printing the message, so callers must test the statement before they bind to
   it. */
static sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = NULL;
    if (sqlite3_prepare_v2(gDB, sql, -1, &statement, NULL) != SQLITE_OK)
        fail(sql);
    return statement;
}

/* The reset makes the statement ready to be bound and run again, but it keeps the old bindings: a
   caller has to bind each parameter anew, nulls included, or the value of the row before is
   written again. */
static int stepOnce(sqlite3_stmt* statement) {
    int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

/* Gives 0 when there is no row or the SQL does not prepare; finalizing a NULL statement does
   nothing. */
static int64_t queryInteger(const char* sql) {
    sqlite3_stmt* statement = prepare(sql);
    int64_t value = 0;
    if (statement && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

/* The next id of a sequence: past both the sequence and the table's ids. */
static int64_t nextID(int sequence, const char* table) {
    /* t_sequence holds the next free id. With 120 there and 150 as the largest id in the table,
       the answer is 151; a missing sequence row reads as 0, so the table decides. Call it inside
       the transaction, or another writer could take the same ids. */
    char sql[160];
    snprintf(sql, sizeof sql, "SELECT ifnull(sequence, 0) FROM t_sequence WHERE id = %d", sequence);
    int64_t fromSequence = queryInteger(sql);
    snprintf(sql, sizeof sql, "SELECT ifnull(max(id), 0) + 1 FROM %s", table);
    int64_t fromTable = queryInteger(sql);
    return fromSequence > fromTable ? fromSequence : fromTable;
}

/* Prepared once in main and run again for each row. The initializer there lists them by position,
   so its order must follow this one. */
struct Statements {
    sqlite3_stmt* item;
    sqlite3_stmt* place;
    sqlite3_stmt* shape;
    sqlite3_stmt* value;
};

/* For device "A1" and id 42 this binds "DA1L42". The buffer is gone on return, so SQLite is told
   to make its own copy (SQLITE_TRANSIENT). */
static void bindGUID(sqlite3_stmt* statement, int column, const char* device, int64_t id) {
    char guid[64];
    snprintf(guid, sizeof guid, "D%sL%lld", device, (long long)id);
    sqlite3_bind_text(statement, column, guid, -1, SQLITE_TRANSIENT);
}

/* One row of the sheet: its item, its place or shape row, its values. */
static int writeRow(const struct Statements* s, const struct Cells* cells, const int* columns,
                    const int64_t* properties, int propertyCount, const int* propertyColumns,
                    int64_t id, int64_t categoryID, int64_t order, const char* device,
                    double date) {
    /* Static because each takes about 64 KiB. Every row overwrites them, which is fine since the
       row's statement has run before the next one starts. */
    static double latlng[2 * kMaxPoints];
    static unsigned char blob[12 + sizeof(double) * 2 * kMaxPoints];
    int geometry = columns[2];
    /* -1 means the heading has no GEOMETRY column; an index past the count means that the row is
       shorter than the heading. */
    if (geometry < 0 || geometry >= cells->count)
        return 0;
    int isLine = 0;
    int count = readWKT(cells->text[geometry], cells->length[geometry], latlng, &isLine);
    /* A geometry that does not read, or a point with several pairs, fails the row; main then
       stops, and nothing is committed. */
    if (count == 0 || (!isLine && count != 1))
        return 0;
    sqlite3_stmt* item = s->item;
    sqlite3_bind_int64(item, 1, id);
    bindGUID(item, 2, device, id);
    sqlite3_bind_int64(item, 3, categoryID);
    sqlite3_bind_int64(item, 4, order);
    /* The item's type: 3 for a line, 2 for a point. It has to agree with the shape or place row
       written below. */
    sqlite3_bind_int(item, 5, isLine ? 3 : 2);
    int name = columns[1];
    /* SQLITE_STATIC spares a copy: the text lies in the sheet's buffer, which main frees only
       after the statements are finalized. */
    if (name >= 0 && name < cells->count)
        sqlite3_bind_text(item, 6, cells->text[name], (int)cells->length[name], SQLITE_STATIC);
    else
        sqlite3_bind_null(item, 6);
    sqlite3_bind_int(item, 7, 1);
    sqlite3_bind_int(item, 8, isLine ? 1 : 5);
    /* Bound as null explicitly, because a reset statement would otherwise keep the value of a
       point written before this line. */
    if (isLine)
        sqlite3_bind_null(item, 9);
    else
        sqlite3_bind_int(item, 9, 0);
    sqlite3_bind_int(item, 10, 0);
    if (isLine)
        sqlite3_bind_text(item, 11, kLineStyle, -1, SQLITE_STATIC);
    else
        sqlite3_bind_null(item, 11);
    sqlite3_bind_double(item, 12, date);
    sqlite3_bind_double(item, 13, date);
    if (!stepOnce(item))
        return fail("item row");
    if (isLine) {
        /* The blob is only lent to SQLite, so it must stay unchanged until the step below has run. */
        size_t bytes = coordinateBlob(latlng, count, 2, blob);
        sqlite3_bind_int64(s->shape, 1, id);
        sqlite3_bind_blob(s->shape, 2, blob, (int)bytes, SQLITE_STATIC);
        sqlite3_bind_int64(s->shape, 3, kLineColor);
        sqlite3_bind_int64(s->shape, 4, kFillColor);
        if (!stepOnce(s->shape))
            return fail("shape row");
    } else {
        int whenColumn = columns[3];
        /* A missing column, a short row and an unreadable time all come to -1, which is stored as
           0 below, as is any time before 1970. */
        double when = whenColumn >= 0 && whenColumn < cells->count
                          ? readTime(cells->text[whenColumn], cells->length[whenColumn])
                          : -1;
        sqlite3_bind_int64(s->place, 1, id);
        sqlite3_bind_int(s->place, 2, kPlacemarkPlaceType);
        sqlite3_bind_double(s->place, 3, latlng[0]);
        sqlite3_bind_double(s->place, 4, latlng[1]);
        sqlite3_bind_double(s->place, 5, when >= 0 ? when : 0);
        sqlite3_bind_int64(s->place, 6, kLabelColor);
        if (!stepOnce(s->place))
            return fail("place row");
    }
    /* properties[i] and propertyColumns[i] belong together: the property's id and the column its
       cells come from. */
    for (int i = 0; i < propertyCount; ++i) {
        int column = propertyColumns[i];
        sqlite3_bind_int64(s->value, 1, id);
        sqlite3_bind_int64(s->value, 2, properties[i]);
        /* An empty or missing cell still gets its row, with a null value, so each item has one row
           per property. Cells of number columns are stored as their text bytes too, without
           conversion. */
        if (column < cells->count && cells->length[column] > 0)
            sqlite3_bind_blob(s->value, 3, cells->text[column], (int)cells->length[column],
                              SQLITE_STATIC);
        else
            sqlite3_bind_null(s->value, 3);
        if (!stepOnce(s->value))
            return fail("value row");
    }
    return 1;
}

/* The file's name without its folder and extension: the category's name. */
static void titleOfPath(const char* path, char* title, size_t size) {
    /* "/tmp/wells.v2.csv" gives "wells.v2": only the last extension goes, and a name that starts
       with its only dot is kept whole. */
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    snprintf(title, size, "%s", base);
    char* dot = strrchr(title, '.');
    if (dot && dot != title)
        *dot = 0;
}

static char* readWhole(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f)
        return NULL;
    fseek(f, 0, SEEK_END);
    long length = ftell(f);
    fseek(f, 0, SEEK_SET);
    /* One byte more than the file, set to 0 below and not counted in the size, so that strtod
       stops at the end of the buffer. The caller frees the result. */
    char* bytes = length >= 0 ? malloc((size_t)length + 1) : NULL;
    if (bytes && fread(bytes, 1, (size_t)length, f) != (size_t)length) {
        free(bytes);
        bytes = NULL;
    }
    fclose(f);
    if (bytes)
        bytes[length] = 0;
    *size = (size_t)length;
    return bytes;
}

static char* readWhole(const char* path, size_t* size);

/* ---- Polygons of a GDAL import ---- */

static const int kValueTypeInteger = 11;
static const int kFeatureClassType = 2001;
static const int kPolygonSubtype = 3;
static const char* const kPolygonStyle = "{\"332\":1679037460, \"333\":1}";

/* The next field of a tab-separated line at `*cursor`; its length in
 * `*length`. */
static const char* nextField(const char** cursor, const char* end, size_t* length) {
    const char* start = *cursor;
    const char* p = start;
    /* A tab is stepped over, a line break is not. Once at the end of a line, further calls give
       empty fields without moving on, so a short row cannot take fields from the next. */
    while (p < end && *p != '\t' && *p != '\n')
        ++p;
    *length = (size_t)(p - start);
    *cursor = p < end && *p == '\t' ? p + 1 : p;
    return start;
}

static int writePolygons(const char* storePath, const char* sheetPath, const char* device,
                         const char* layer, const char* dateText) {
    static double latlng[2 * kMaxPoints];
    static unsigned char blob[12 + sizeof(double) * 2 * kMaxPoints];
    size_t size = 0;
    char* sheet = readWhole(sheetPath, &size);
    if (!sheet)
        return 0;
    if (sqlite3_open_v2(storePath, &gDB, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK)
        return fail("open");
    /* A negative cache_size counts in KiB, so this allows 256 MiB. */
    sqlite3_exec(gDB, "PRAGMA cache_size = -262144", NULL, NULL, NULL);
    /* Exclusive from the start, so that a store in use fails here and no other writer can come
       between reading the next ids and using them. All rows below share this one transaction. */
    if (sqlite3_exec(gDB, "BEGIN EXCLUSIVE TRANSACTION", NULL, NULL, NULL) != SQLITE_OK)
        return fail("begin");
    double date = now();
    int64_t id = nextID(1, "t_item");
    /* The class and the folder take the first two ids, the polygons those after: from 100 on, the
       class is 100, the folder 101 and the first polygon 102. */
    int64_t classID = id++;
    int64_t folderID = id++;
    /* Used for both rows below item 1. The subquery runs at each insert, so the folder counts the
       class row just written and comes after it. */
    sqlite3_stmt* top =
        prepare("INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, description, "
                "icon_id, show_on_map, remind_distance, subtype, insert_date, update_date) VALUES "
                "(?, ?, 1, (SELECT ifnull(max(order_idx), 0) + 1 FROM t_item WHERE parent_id = "
                "1), ?, ?, ?, NULL, NULL, 0, ?, ?, ?)");
    if (!top)
        return 0;
    sqlite3_bind_int64(top, 1, classID);
    bindGUID(top, 2, device, classID);
    sqlite3_bind_int(top, 3, kFeatureClassType);
    sqlite3_bind_text(top, 4, layer, -1, SQLITE_STATIC);
    sqlite3_bind_text(top, 5, dateText, -1, SQLITE_STATIC);
    sqlite3_bind_int(top, 6, kPolygonSubtype);
    sqlite3_bind_double(top, 7, date);
    sqlite3_bind_double(top, 8, date);
    int ok = stepOnce(top);
    /* The same statement now writes the folder, which has no description and no subtype; nothing
       of the class row may stay bound. */
    sqlite3_clear_bindings(top);
    sqlite3_bind_int64(top, 1, folderID);
    bindGUID(top, 2, device, folderID);
    sqlite3_bind_int(top, 3, 1);
    sqlite3_bind_text(top, 4, layer, -1, SQLITE_STATIC);
    sqlite3_bind_null(top, 5);
    sqlite3_bind_null(top, 6);
    sqlite3_bind_double(top, 7, date);
    sqlite3_bind_double(top, 8, date);
    ok = ok && stepOnce(top);
    sqlite3_finalize(top);
    if (!ok)
        return fail("class and folder rows");

    /* The fields: a private property of the class each, with an empty
     * value on the class item. */
    const char* cursor = sheet;
    const char* end = sheet + size;
    int64_t properties[kMaxColumns];
    int fields = 0;
    int64_t propertyID = nextID(3, "t_property");
    sqlite3_stmt* property =
        prepare("INSERT INTO t_property (id, feature_class_id, order_idx, name, type, value_type, "
                "options, insert_date, update_date) VALUES (?, ?, ?, ?, ?, ?, NULL, ?, ?)");
    /* Serves the class's own empty values first and then the values of each polygon, so it is
       finalized only after the last row. */
    sqlite3_stmt* value =
        prepare("INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (?, ?, ?)");
    if (!property || !value)
        return 0;
    /* The heading ends at the line break, which nextField leaves under the cursor. */
    while (cursor < end && *cursor != '\n' && fields < kMaxColumns) {
        size_t length = 0;
        const char* field = nextField(&cursor, end, &length);
        const char* colon = memchr(field, ':', length);
        if (!colon)
            return fail("heading");
        /* "depth:real" has ten bytes: five of name, the colon and four of type. The first colon
           divides them, so a name cannot hold one. */
        size_t nameLength = (size_t)(colon - field);
        size_t typeLength = length - nameLength - 1;
        /* Any type other than "integer" and "real" is kept as text. */
        int valueType = kValueTypeText;
        if (typeLength == 7 && strncmp(colon + 1, "integer", 7) == 0)
            valueType = kValueTypeInteger;
        else if (typeLength == 4 && strncmp(colon + 1, "real", 4) == 0)
            valueType = kValueTypeNumber;
        sqlite3_bind_int64(property, 1, propertyID);
        sqlite3_bind_int64(property, 2, classID);
        sqlite3_bind_int(property, 3, fields + 1);
        sqlite3_bind_text(property, 4, field, (int)nameLength, SQLITE_STATIC);
        sqlite3_bind_int(property, 5, kPropertyTypeUserDefined);
        sqlite3_bind_int(property, 6, valueType);
        sqlite3_bind_double(property, 7, date);
        sqlite3_bind_double(property, 8, date);
        if (!stepOnce(property))
            return fail("property row");
        /* The ids are kept in the heading's order, which is also the order of the fields in each
           row, so one index serves both. */
        properties[fields++] = propertyID++;
    }
    sqlite3_finalize(property);
    for (int i = 0; i < fields; ++i) {
        sqlite3_bind_int64(value, 1, classID);
        sqlite3_bind_int64(value, 2, properties[i]);
        sqlite3_bind_null(value, 3);
        if (!stepOnce(value))
            return fail("class value row");
    }
    /* Steps over the line break that ended the heading, to the first feature. */
    if (cursor < end)
        ++cursor;

    sqlite3_stmt* item = prepare(
        "INSERT INTO t_item (id, guid, parent_id, order_idx, type, feature_class_id, icon_id, "
        "show_on_map, display_mode, remind_distance, style, insert_date, update_date) VALUES (?, "
        "?, ?, ?, 4, ?, NULL, 1, 3, 0, ?, ?, ?)");
    sqlite3_stmt* shape =
        prepare("INSERT INTO t_shape (item_id, coordinates, coord_dimension, coord_type, "
                "line_color, line_width, fill_color, zorder) VALUES (?, ?, 1, 0, ?, 3.0, ?, 0)");
    if (!item || !shape)
        return 0;
    int64_t order = 0;
    while (cursor < end) {
        const char* texts[kMaxColumns];
        size_t lengths[kMaxColumns];
        /* As many fields as the heading has, and then the ring as the last one. */
        for (int i = 0; i < fields; ++i)
            texts[i] = nextField(&cursor, end, &lengths[i]);
        size_t ringLength = 0;
        const char* ring = nextField(&cursor, end, &ringLength);
        if (cursor < end && *cursor == '\n')
            ++cursor;
        int count = 0;
        const char* p = ring;
        const char* ringEnd = ring + ringLength;
        while (p < ringEnd && count < kMaxPoints) {
            char* next = NULL;
            /* Latitude comes first here, unlike in WKT, so the pairs go in as they stand: "45.1
               7.2,45.3 7.4" gives two points. strtod reads in place and stops at the comma, the
               tab or the line end. */
            latlng[2 * count] = strtod(p, &next);
            latlng[2 * count + 1] = strtod(next, &next);
            ++count;
            /* Only a comma leads to another pair; anything else ends the ring. */
            p = next < ringEnd && *next == ',' ? next + 1 : ringEnd;
        }
        if (count == 0)
            return fail("ring");
        int64_t itemID = id++;
        /* Every parameter of the item is bound again for each feature, since stepOnce leaves the
           old ones in place. */
        sqlite3_bind_int64(item, 1, itemID);
        bindGUID(item, 2, device, itemID);
        sqlite3_bind_int64(item, 3, folderID);
        sqlite3_bind_int64(item, 4, ++order);
        sqlite3_bind_int64(item, 5, classID);
        sqlite3_bind_text(item, 6, kPolygonStyle, -1, SQLITE_STATIC);
        sqlite3_bind_double(item, 7, date);
        sqlite3_bind_double(item, 8, date);
        if (!stepOnce(item))
            return fail("polygon row");
        size_t bytes = coordinateBlob(latlng, count, 3, blob);
        sqlite3_bind_int64(shape, 1, itemID);
        sqlite3_bind_blob(shape, 2, blob, (int)bytes, SQLITE_STATIC);
        sqlite3_bind_int64(shape, 3, kLineColor);
        sqlite3_bind_int64(shape, 4, kFillColor);
        if (!stepOnce(shape))
            return fail("shape row");
        for (int i = 0; i < fields; ++i) {
            sqlite3_bind_int64(value, 1, itemID);
            sqlite3_bind_int64(value, 2, properties[i]);
            /* The text's bytes go in as a blob whatever the field's type; an empty field becomes
               null but keeps its row. */
            if (lengths[i] > 0)
                sqlite3_bind_blob(value, 3, texts[i], (int)lengths[i], SQLITE_STATIC);
            else
                sqlite3_bind_null(value, 3);
            if (!stepOnce(value))
                return fail("value row");
        }
    }
    sqlite3_finalize(item);
    sqlite3_finalize(shape);
    sqlite3_finalize(value);
    /* `id` and `propertyID` are now one past the last ones used, which is what nextID expects to
       find. Written in the same transaction, so the rows and the counters land together. */
    sqlite3_stmt* sequence = prepare("UPDATE t_sequence SET sequence = ? WHERE id = ?");
    if (!sequence)
        return 0;
    sqlite3_bind_int64(sequence, 1, id);
    sqlite3_bind_int(sequence, 2, 1);
    ok = stepOnce(sequence);
    sqlite3_bind_int64(sequence, 1, propertyID);
    sqlite3_bind_int(sequence, 2, 3);
    ok = ok && stepOnce(sequence);
    sqlite3_finalize(sequence);
    /* Up to here nothing is lasting: each earlier return leaves the transaction uncommitted, and
       the store keeps its old content. */
    if (!ok || sqlite3_exec(gDB, "COMMIT TRANSACTION", NULL, NULL, NULL) != SQLITE_OK)
        return fail("commit");
    /* The statements had to be finalized first, as sqlite3_close refuses a connection that still
       has some. The sheet goes last, since bound texts pointed into it. */
    sqlite3_close(gDB);
    free(sheet);
    return 1;
}

/* Exit status 2 is a wrong call, 1 any failure after that, and 0 comes only after the commit. */
int main(int argc, char** argv) {
    if (argc == 7 && strcmp(argv[1], "--polygons") == 0)
        return writePolygons(argv[2], argv[3], argv[4], argv[5], argv[6]) ? 0 : 1;
    if (argc != 4) {
        fprintf(stderr, "usage: %s STORE SHEET DEVICE-ID\n", argv[0]);
        return 2;
    }
    const char* device = argv[3];
    size_t size = 0;
    char* sheet = readWhole(argv[2], &size);
    if (!sheet) {
        fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    if (sqlite3_open_v2(argv[1], &gDB, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK)
        return fail("open") ? 0 : 1;
    /* As much page cache as the import takes for its transaction. */
    sqlite3_exec(gDB, "PRAGMA cache_size = -262144", NULL, NULL, NULL);
    if (sqlite3_exec(gDB, "BEGIN EXCLUSIVE TRANSACTION", NULL, NULL, NULL) != SQLITE_OK)
        return fail("begin") ? 0 : 1;

    char* cursor = sheet;
    char* end = sheet + size;
    /* Its texts stay valid while the rows are read, because readRecord only writes within the
       record it is reading. */
    struct Cells heading;
    if (!readRecord(&cursor, end, &heading))
        return 1;
    /* GUID, NAME, GEOMETRY, WHEN; the rest custom columns. */
    int columns[4] = {-1, -1, -1, -1};
    static const char* const preset[4] = {"GUID", "NAME", "GEOMETRY", "WHEN"};
    /* Filled in step with `properties`, one entry per custom column; writeRow relies on equal
       indices. */
    int propertyColumns[kMaxColumns];
    int64_t properties[kMaxColumns];
    int propertyCount = 0;
    double date = now();
    int64_t propertyID = nextID(3, "t_property");
    /* New properties go on after the largest order index in the table: with 7 there, the first one
       here gets 8. */
    int64_t propertyOrder = queryInteger("SELECT ifnull(max(order_idx), 0) FROM t_property");
    sqlite3_stmt* property =
        prepare("INSERT INTO t_property (id, feature_class_id, order_idx, name, type, value_type, "
                "options, insert_date, update_date) VALUES (?, NULL, ?, ?, ?, ?, NULL, ?, ?)");
    if (!property)
        return 1;
    for (int i = 0; i < heading.count; ++i) {
        int known = 0;
        /* A preset column gives its index to writeRow and makes no property. Of two columns with
           the same preset name the later one counts. */
        for (int p = 0; p < 4; ++p)
            if (sameText(&heading, i, preset[p])) {
                columns[p] = i;
                known = 1;
            }
        if (known)
            continue;
        size_t length = heading.length[i];
        int valueType = kValueTypeText;
        /* "Depth:NUMBER" becomes a number property named "Depth". Any other ending is cut from the
           name as well, but leaves the type at text. */
        const char* colon = memchr(heading.text[i], ':', length);
        if (colon) {
            size_t typeLength = length - (size_t)(colon - heading.text[i]) - 1;
            if (typeLength == 6 && strncmp(colon + 1, "NUMBER", 6) == 0)
                valueType = kValueTypeNumber;
            length = (size_t)(colon - heading.text[i]);
        }
        sqlite3_bind_int64(property, 1, propertyID);
        sqlite3_bind_int64(property, 2, ++propertyOrder);
        sqlite3_bind_text(property, 3, heading.text[i], (int)length, SQLITE_STATIC);
        sqlite3_bind_int(property, 4, kPropertyTypeUserDefined);
        sqlite3_bind_int(property, 5, valueType);
        sqlite3_bind_double(property, 6, date);
        sqlite3_bind_double(property, 7, date);
        if (!stepOnce(property))
            return fail("property row") ? 0 : 1;
        propertyColumns[propertyCount] = i;
        properties[propertyCount++] = propertyID++;
    }
    sqlite3_finalize(property);

    /* One statement per table, in the order of the struct's fields; the binding numbers in
       writeRow follow the question marks here. */
    struct Statements s = {
        prepare("INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, icon_id, "
                "show_on_map, display_mode, indicator_index, remind_distance, style, insert_date, "
                "update_date) VALUES (?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?)"),
        prepare("INSERT INTO t_place (item_id, type, latitude, longitude, coord_type, time, "
                "icon_scale, icon_rotate, label_color, label_scale) VALUES (?, ?, ?, ?, 0, ?, "
                "1.0, 0.0, ?, 1.0)"),
        prepare("INSERT INTO t_shape (item_id, coordinates, coord_dimension, coord_type, "
                "line_color, line_width, fill_color, zorder) VALUES (?, ?, 1, 0, ?, 3.0, ?, 0)"),
        prepare("INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (?, ?, ?)"),
    };
    if (!s.item || !s.place || !s.shape || !s.value)
        return 1;

    int64_t id = nextID(1, "t_item");
    /* The category takes the first free id and the rows those after it, so its row must be written
       before theirs name it as their parent. */
    int64_t categoryID = id++;
    char title[1024];
    titleOfPath(argv[2], title, sizeof title);
    sqlite3_stmt* category =
        prepare("INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, icon_id, "
                "show_on_map, remind_distance, insert_date, update_date) VALUES (?, ?, 1, (SELECT "
                "ifnull(max(order_idx), 0) + 1 FROM t_item WHERE parent_id = 1), 1, ?, NULL, NULL, "
                "0, ?, ?)");
    if (!category)
        return 1;
    sqlite3_bind_int64(category, 1, categoryID);
    bindGUID(category, 2, device, categoryID);
    sqlite3_bind_text(category, 3, title, -1, SQLITE_STATIC);
    sqlite3_bind_double(category, 4, date);
    sqlite3_bind_double(category, 5, date);
    if (!stepOnce(category))
        return fail("category row") ? 0 : 1;
    sqlite3_finalize(category);

    struct Cells cells;
    int64_t order = 0;
    while (readRecord(&cursor, end, &cells)) {
        /* An empty line, such as one at the end of the file, uses up no id and no place in the
           order. */
        if (cells.count == 1 && cells.length[0] == 0)
            continue;
        /* The id and the order move on even if the row fails, but then the run ends uncommitted,
           so no gap is left in the store. The number printed below counts data rows from 1,
           without the heading and empty lines. */
        if (!writeRow(&s, &cells, columns, properties, propertyCount, propertyColumns, id++,
                      categoryID, ++order, device, date)) {
            fprintf(stderr, "row %lld not written\n", (long long)order);
            return 1;
        }
    }
    /* Finalized before the commit and the close, and before the sheet is freed, into whose buffer
       the bound texts point. */
    sqlite3_finalize(s.item);
    sqlite3_finalize(s.place);
    sqlite3_finalize(s.shape);
    sqlite3_finalize(s.value);

    sqlite3_stmt* sequence = prepare("UPDATE t_sequence SET sequence = ? WHERE id = ?");
    if (!sequence)
        return 1;
    /* Row 1 of t_sequence is for items and row 3 for properties, the same numbers that nextID was
       asked with above. */
    sqlite3_bind_int64(sequence, 1, id);
    sqlite3_bind_int(sequence, 2, 1);
    int sequenced = stepOnce(sequence);
    sqlite3_bind_int64(sequence, 1, propertyID);
    sqlite3_bind_int(sequence, 2, 3);
    sequenced = sequenced && stepOnce(sequence);
    sqlite3_finalize(sequence);
    if (!sequenced)
        return fail("sequences") ? 0 : 1;
    /* The only point at which the rows become lasting. A run that ended earlier leaves the store
       as it was. */
    if (sqlite3_exec(gDB, "COMMIT TRANSACTION", NULL, NULL, NULL) != SQLITE_OK)
        return fail("commit") ? 0 : 1;
    sqlite3_close(gDB);
    free(sheet);
    return 0;
}
