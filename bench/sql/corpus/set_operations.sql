-- UNION, INTERSECT and EXCEPT, with and without ALL, over the repository's tables.

-- case: union-authors-taggers
SELECT author_name AS who FROM commits UNION SELECT tagger_name FROM tags;

-- case: union-all-count
SELECT count(*) AS n FROM (SELECT author_name FROM commits UNION ALL SELECT tagger_name FROM tags) u;

-- case: union-null-is-one-row
SELECT tagger_name FROM tags WHERE tagger_name IS NULL UNION SELECT NULL UNION SELECT tagger_name FROM tags WHERE tagger_name IS NULL;

-- case: intersect-authors-taggers
SELECT author_name FROM commits INTERSECT SELECT tagger_name FROM tags;

-- case: intersect-all-parents
SELECT parents_count FROM commits WHERE author_name = 'antirez'
INTERSECT ALL SELECT parents_count FROM commits WHERE author_name = 'Oran Agra';

-- case: except-authors-without-tags
SELECT author_name FROM commits WHERE parents_count = 2 EXCEPT SELECT tagger_name FROM tags;

-- case: except-all-counts
SELECT count(*) AS n FROM (
  SELECT parents_count FROM commits EXCEPT ALL SELECT parents_count FROM commits WHERE author_name = 'antirez') x;

-- case: except-all-rows
SELECT parents_count FROM commits WHERE author_name = 'Oran Agra'
EXCEPT ALL SELECT 1 FROM tags ORDER BY 1;

-- case: union-int-float-one-column
SELECT parents_count AS n FROM commits UNION SELECT 0.5 UNION SELECT 1.0 ORDER BY n;

-- case: union-order-by-position
SELECT name, commit_id FROM tags UNION SELECT name, commit_id FROM branches ORDER BY 2 DESC, 1 LIMIT 30;

-- case: intersect-binds-tighter
SELECT name FROM refs WHERE type = 'LocalBranch'
UNION SELECT name FROM tags
INTERSECT SELECT name FROM tags WHERE name LIKE '7.%'
ORDER BY name;

-- case: except-left-to-right
SELECT name FROM tags EXCEPT SELECT name FROM tags WHERE name LIKE '2.%' EXCEPT SELECT name FROM tags WHERE name LIKE '3.%'
ORDER BY name;

-- case: parenthesised-limit-sides
(SELECT commit_id FROM commits ORDER BY datetime, commit_id LIMIT 3)
UNION ALL (SELECT commit_id FROM commits ORDER BY datetime DESC, commit_id LIMIT 3);

-- case: union-in-subquery
SELECT count(*) AS n FROM commits
WHERE author_name IN (SELECT tagger_name FROM tags UNION SELECT 'Oran Agra');

-- case: union-in-exists-correlated
SELECT t.name FROM tags t
WHERE EXISTS (SELECT 1 FROM branches b WHERE b.commit_id = t.commit_id
              UNION SELECT 1 FROM commits c WHERE c.commit_id = t.commit_id AND c.parents_count = 2);

-- case: set-operation-in-with
WITH people AS (SELECT author_name AS who FROM commits INTERSECT SELECT committer_name FROM commits)
SELECT count(*) AS n FROM people;

-- case: union-limit-offset
SELECT name FROM tags UNION SELECT name FROM refs ORDER BY name LIMIT 10 OFFSET 20;

-- case: intersect-all-duplicates
SELECT author_name FROM commits WHERE parents_count = 2
INTERSECT ALL SELECT author_name FROM commits WHERE datetime >= '2020-01-01';

-- case: except-null-rows
SELECT tagger_email FROM tags EXCEPT SELECT author_email FROM commits;

-- case: union-scalar-subquery
SELECT (SELECT max(parents_count) FROM commits UNION ALL SELECT 5 ORDER BY 1 DESC LIMIT 1) AS top;

-- case: union-null-beside-int
SELECT NULL AS x UNION SELECT parents_count FROM commits ORDER BY x;

-- case: union-float-first-descending
SELECT 1.5 AS x UNION SELECT parents_count FROM commits ORDER BY 1 DESC;

-- case: intersect-null-rows-meet
SELECT old_path FROM diffs_changes WHERE commit_id LIKE 'ab%' INTERSECT SELECT old_path FROM diffs_changes WHERE commit_id LIKE 'cd%';

-- case: except-all-null-copies
SELECT count(*) AS n FROM (SELECT old_path FROM diffs_changes EXCEPT ALL SELECT old_path FROM diffs_changes WHERE mode = 'M') x;

-- case: union-two-columns-mixed
SELECT parents_count AS a, 'c' AS b FROM commits UNION SELECT 1.0, 'c' UNION SELECT 2, 'x' ORDER BY a, b;

-- case: in-parenthesised-limited-union-correlated
SELECT t.name FROM tags t WHERE t.commit_id IN (
  (SELECT c.commit_id FROM commits c WHERE c.author_name = t.tagger_name ORDER BY c.datetime DESC, c.commit_id LIMIT 3)
  UNION (SELECT b.commit_id FROM branches b))
ORDER BY t.name;

-- case: not-in-union-with-null
SELECT count(*) AS n FROM commits WHERE author_name NOT IN (SELECT 'antirez' UNION SELECT NULL);

-- case: in-correlated-except
SELECT count(*) AS n FROM commits c
WHERE c.author_name IN (SELECT t.tagger_name FROM tags t WHERE t.commit_id = c.commit_id EXCEPT SELECT 'antirez');

-- case: with-hides-table
WITH commits AS (SELECT commit_id, author_name FROM commits WHERE parents_count = 2)
SELECT count(*) AS n, count(DISTINCT author_name) AS a FROM commits;
