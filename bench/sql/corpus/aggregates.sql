-- DISTINCT aggregations, HAVING without GROUP BY, grouped answers.

-- case: group-concat-distinct-length
-- group_concat joins the text forms of its arguments, so each value is followed by its separator.
-- postgres: SELECT length(string_agg(DISTINCT tagger_name || ', ', '')) AS len FROM tags;
SELECT len(group_concat(DISTINCT tagger_name, ', ')) AS len FROM tags;

-- case: group-concat-distinct-per-group
-- postgres: SELECT parents_count, length(string_agg(DISTINCT author_name || '|', '')) AS len, count(DISTINCT author_name) AS n FROM commits GROUP BY parents_count;
SELECT parents_count, len(group_concat(DISTINCT author_name, '|')) AS len, count(DISTINCT author_name) AS n FROM commits GROUP BY parents_count;

-- case: group-concat-distinct-single-value
-- postgres: SELECT author_name, string_agg(DISTINCT mode || ',', '') AS modes FROM diffs_changes dc JOIN commits c ON c.commit_id = dc.commit_id WHERE c.author_name = 'Yossi Gottlieb' AND mode = 'A' GROUP BY author_name;
SELECT author_name, group_concat(DISTINCT mode, ',') AS modes FROM diffs_changes dc JOIN commits c ON c.commit_id = dc.commit_id
WHERE c.author_name = 'Yossi Gottlieb' AND mode = 'A' GROUP BY author_name;

-- case: count-distinct
SELECT count(DISTINCT author_name) AS authors, count(DISTINCT author_email) AS emails, count(DISTINCT date(datetime)) AS days FROM commits;

-- case: sum-distinct
SELECT sum(DISTINCT parents_count) AS s, sum(DISTINCT insertions) AS si FROM diffs d JOIN commits c ON c.commit_id = d.commit_id;

-- case: having-without-group-by-kept
SELECT count(*) AS n FROM commits HAVING count(*) > 100;

-- case: having-without-group-by-dropped
SELECT count(*) AS n FROM commits HAVING count(*) > 100000000;

-- case: having-without-group-by-constant
SELECT 'many' AS answer FROM tags HAVING count(*) > 3;

-- case: having-without-group-by-max
SELECT max(datetime) AS latest FROM commits WHERE author_name = 'antirez' HAVING min(datetime) < '2010-01-01';

-- case: having-correlated-in
SELECT author_name, count(*) AS n FROM commits c GROUP BY author_name
HAVING author_name IN (SELECT tagger_name FROM tags t WHERE t.tagger_name = c.author_name);

-- case: having-count-threshold
SELECT author_name, count(*) AS n FROM commits GROUP BY author_name HAVING count(*) > 300 ORDER BY count(*) DESC;

-- case: grouped-two-keys
SELECT author_name, parents_count, count(*) AS n, max(datetime) AS latest FROM commits
WHERE datetime >= '2023-01-01' GROUP BY author_name, parents_count;

-- case: bool-aggregates
SELECT author_name, bool_and(parents_count = 1) AS always_one, bool_or(parents_count = 2) AS merged FROM commits
GROUP BY author_name HAVING count(*) > 100;

-- case: avg-distinct
SELECT avg(DISTINCT files_changed) AS a FROM diffs;

-- case: aggregate-of-case
SELECT sum(CASE WHEN mode = 'A' THEN 1 ELSE 0 END) AS added, sum(CASE WHEN mode = 'D' THEN 1 ELSE 0 END) AS deleted FROM diffs_changes;

-- case: array-agg-length
SELECT author_name, cardinality(array_agg(commit_id)) AS n FROM commits GROUP BY author_name HAVING count(*) > 150;

-- case: count-star-join-group
SELECT c.author_name, count(*) AS files FROM commits c JOIN diffs_changes d ON d.commit_id = c.commit_id
WHERE d.type = 'file' GROUP BY c.author_name HAVING count(*) > 2000;

-- case: percentile
-- postgres: SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY insertions) AS med, percentile_disc(0.9) WITHIN GROUP (ORDER BY insertions) AS p90 FROM diffs;
SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY insertions) AS med, percentile_disc(0.9) WITHIN GROUP (ORDER BY insertions) AS p90 FROM diffs;

-- case: having-equals-scalar-of-groups
SELECT author_name, count(*) AS n FROM commits GROUP BY author_name
HAVING count(*) = (SELECT max(k) FROM (SELECT count(*) AS k FROM commits GROUP BY author_name) x);
