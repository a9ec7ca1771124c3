-- Null-safe comparison: IS [NOT] DISTINCT FROM and <=>.

-- case: literals
SELECT 1 IS DISTINCT FROM 2 AS a, NULL IS NOT DISTINCT FROM NULL AS b, 1 IS DISTINCT FROM NULL AS c,
       1 IS NOT DISTINCT FROM 1.0 AS d, 'x' IS DISTINCT FROM 'x' AS e;

-- case: null-safe-spelling
-- postgres: SELECT 1 IS NOT DISTINCT FROM 1.0 AS a, 2 IS NOT DISTINCT FROM NULL AS b;
SELECT 1 <=> 1.0 AS a, 2 <=> NULL AS b;

-- case: column-against-null
SELECT count(*) AS n FROM tags WHERE tagger_name IS DISTINCT FROM NULL;

-- case: column-not-distinct-null
SELECT count(*) AS n FROM diffs_changes WHERE old_path IS NOT DISTINCT FROM NULL;

-- case: columns-both-nullable
SELECT count(*) AS n FROM diffs_changes WHERE old_path IS DISTINCT FROM path;

-- case: columns-not-distinct
SELECT mode, count(*) AS n FROM diffs_changes WHERE old_path IS NOT DISTINCT FROM path GROUP BY mode;

-- case: author-committer
SELECT count(*) AS n FROM commits WHERE author_name IS DISTINCT FROM committer_name;

-- case: left-join-null-side
SELECT t.name, b.name IS DISTINCT FROM NULL AS has_branch
FROM tags t LEFT JOIN branches b ON b.commit_id = t.commit_id;

-- case: in-selection-and-order
SELECT name, tagger_name IS NOT DISTINCT FROM 'antirez' AS by_antirez FROM tags
ORDER BY tagger_name IS NOT DISTINCT FROM 'antirez', name;

-- case: case-null-against-value
SELECT count(*) AS n FROM commits
WHERE CASE WHEN parents_count = 2 THEN NULL ELSE parents_count END IS DISTINCT FROM 1;

-- case: datetime-null-safe
SELECT count(*) AS n FROM branches WHERE updated IS NOT DISTINCT FROM (SELECT max(updated) FROM branches);

-- case: join-on-null-safe
-- Kept to small tables: a `<=>` between the two sides of an ON makes the join try every pair.
SELECT t.name, b.name FROM tags t JOIN branches b ON t.commit_id IS NOT DISTINCT FROM b.commit_id;

-- case: group-by-null-safe-result
SELECT old_path IS DISTINCT FROM NULL AS renamed, count(*) AS n FROM diffs_changes GROUP BY old_path IS DISTINCT FROM NULL;
