#pragma once

namespace tervio::test {

// A python3 program that reads two item databases with their attached-file
// folders and describes every item without its ids: ids become GUIDs (of
// items), contents (of images and files: their row without id and dates,
// and the SHA-1 of their file), or names (of properties and tags). Fixed
// rows (ids up to 10000) keep their ids. Rules of feature classes are known
// by their class and place instead of their GUID; items by their rank
// among their siblings instead of their order index.
//
// Input, one per line: database A, folder A, database B, folder B, then a
// mode: "all" compares every item, "common" only the items whose GUID both
// hold, leaving out the place in the tree of the GUIDs named after the
// mode (blank-separated). Output: one line per difference, "same" when
// there is none; then, after a line "files", the pairs of attached files
// that stand for each other ("pathA\tpathB"), for cmp.
inline constexpr const char* kCompareDatabasesProgram = R"PY(
import hashlib, os, sqlite3, sys

lines = sys.stdin.read().split('\n')
dbA, folderA, dbB, folderB = lines[0:4]
mode = lines[4].split(' ')
placeIgnored = set(mode[1:])

def describe(db, folder):
    c = sqlite3.connect(db)
    c.row_factory = sqlite3.Row
    items = {r['id']: r for r in c.execute('SELECT * FROM t_item')}
    files = []

    def guid(i):
        if i is None or i == 0:
            return None
        if i <= 10000:
            return 'fixed %d' % i
        r = items.get(i)
        return r['guid'] if r is not None else 'missing %d' % i

    def digest(rel):
        path = os.path.join(folder, rel)
        if not os.path.isfile(path):
            return None
        return hashlib.sha1(open(path, 'rb').read()).hexdigest()

    def image(i, role):
        if not i:
            return None
        r = c.execute('SELECT * FROM t_image WHERE id = ?', (i,)).fetchone()
        if r is None:
            return 'missing image'
        d = {k: r[k] for k in r.keys()
             if k not in ('id', 'tr_id', 'insert_date', 'update_date', 'reference_id')}
        if i <= 10000:
            d['id'] = i
        d['reference'] = image(r['reference_id'], role + ' reference')
        d['file'] = digest('image/%d' % i)
        if d['file'] is not None:
            files.append((role, os.path.join(folder, 'image/%d' % i)))
        return repr(sorted(d.items()))

    def attached(i, role):
        r = c.execute('SELECT * FROM t_file WHERE id = ?', (i,)).fetchone()
        if r is None:
            return 'missing file'
        rel = 'file/%d' % i + ('.' + r['extension'] if r['extension'] else '')
        d = {k: r[k] for k in r.keys() if k not in ('id', 'tr_id', 'insert_date', 'update_date')}
        d['file'] = digest(rel)
        if d['file'] is not None:
            files.append((role, os.path.join(folder, rel)))
        return repr(sorted(d.items()))

    properties = {r['id']: r for r in c.execute('SELECT * FROM t_property')}

    def prop(i):
        if i <= 10000:
            return ('fixed', i)
        r = properties.get(i)
        if r is None:
            return ('missing', i)
        return (r['name'], r['type'], r['value_type'], r['options'], guid(r['feature_class_id']))

    def value(key, blob, role):
        if blob is None:
            return None
        if key[0] != 'fixed' and key[2] in (20, 21):
            number = int.from_bytes(blob, 'little')
            if number == 0:
                return 'none'
            return image(number, role) if key[2] == 20 else attached(number, role)
        return blob.hex() if isinstance(blob, bytes) else repr(blob)

    def row(table, i):
        r = c.execute('SELECT * FROM %s WHERE item_id = ?' % table, (i,)).fetchone()
        if r is None:
            return None
        return repr(sorted((k, r[k].hex() if isinstance(r[k], bytes) else r[k])
                           for k in r.keys() if k != 'item_id'))

    described = {}
    for i, r in items.items():
        if i <= 10000:
            continue
        g = r['guid']
        if r['type'] == 2002:
            # A class's rules get new GUIDs in the shared store: they are
            # known by their class and place.
            g = 'rule %s of %s' % (r['order_idx'], guid(r['parent_id']))
        d = {}
        for k in ('type', 'name', 'short_name', 'description', 'subtype', 'show_on_map',
                  'display_mode', 'icon_color', 'indicator_index', 'remind_distance', 'style'):
            d[k] = r[k]
        d['parent'] = guid(r['parent_id'])
        d['order'] = sum(1 for o in items.values() if o['parent_id'] == r['parent_id'] and
                         (o['order_idx'] or 0, o['id']) < (r['order_idx'] or 0, i))
        d['shortcut'] = guid(r['shortcut_id'])
        d['feature class'] = guid(r['feature_class_id'])
        d['icon'] = image(r['icon_id'], '%s icon' % g)
        d['picture'] = image(r['image_id'], '%s picture' % g)
        for table in ('t_place', 't_shape', 't_text_overlay', 't_tiled_map',
                      't_tiled_map_download_info'):
            d[table] = row(table, i)
        values = []
        for v in c.execute('SELECT property_id, value FROM t_property_lkp WHERE item_id = ?', (i,)):
            key = prop(v['property_id'])
            values.append((repr(key), value(key, v['value'], '%s value %s' % (g, key[0]))))
        d['values'] = sorted(values)
        d['tags'] = sorted((t['tag'], t['order_idx']) for t in c.execute(
            'SELECT t_tag.tag, t_tag_lkp.order_idx FROM t_tag_lkp JOIN t_tag ON t_tag.id = '
            't_tag_lkp.tag_id WHERE item_id = ?', (i,)))
        d['styles'] = sorted((s['style'], s['value']) for s in c.execute(
            'SELECT style, value FROM t_feature_style_lkp WHERE item_id = ?', (i,)))
        d['links'] = sorted((l['type'], guid(l['from_item_id']), guid(l['to_item_id']))
                            for l in c.execute('SELECT * FROM t_link WHERE from_item_id = ? OR '
                                               'to_item_id = ?', (i, i)))
        described[g] = d
    return described, files

a, filesA = describe(dbA, folderA)
b, filesB = describe(dbB, folderB)
differences = []
if None in a or None in b or '' in a or '' in b:
    differences.append('an item without GUID')
keys = set(a) | set(b)
if mode[0] == 'common':
    keys = set(a) & set(b)
for g in sorted(k for k in keys if k):
    if g not in a or g not in b:
        differences.append('%s only in %s' % (g, 'A' if g in a else 'B'))
        continue
    for k in sorted(set(a[g]) | set(b[g])):
        if g in placeIgnored and k in ('parent', 'order'):
            continue
        if a[g].get(k) != b[g].get(k):
            differences.append('%s %s %s: %r != %r' % (g, a[g].get('name'), k, a[g].get(k),
                                                       b[g].get(k)))
print('\n'.join(differences) if differences else 'same')
print('files')
rolesB = dict(filesB)
for role, path in filesA:
    if role in rolesB:
        print(path + '\t' + rolesB[role])
)PY";

} // namespace tervio::test
